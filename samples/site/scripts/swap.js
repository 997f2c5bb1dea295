// Swaps the logo when the pointer is over it.
function swap(name, source) { document.images[name].src = source; }
var preload = new Image();
preload.src = "../images/logo-over.gif";
