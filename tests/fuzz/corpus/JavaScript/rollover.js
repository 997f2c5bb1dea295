if (document.images) {
  on = new Image();
  on.src = "on.gif";
}
function swap(n) { document[n].src = eval(n + "on.src"); }
