img.src = "pic.gif";
