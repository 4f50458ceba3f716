// The page around the viewer: a file chosen or dropped becomes cells.001 of a new run, the
// demo is one click away, keys go to the program, and its screens are drawn on the canvas.
// The page's elements, found once.

const canvas = document.getElementById('screen');
const context = canvas.getContext('2d');
const screenBox = document.getElementById('screen-box');
const fileInput = document.getElementById('file');
const statusLine = document.getElementById('status');
const noteLine = document.getElementById('note');
const goToForm = document.getElementById('goto');
const goToCell = document.getElementById('goto-cell');
const saveButton = document.getElementById('save');
const dropHint = document.getElementById('drop-hint');
const hint = document.getElementById('hint');
const screenText = document.getElementById('screen-text');
const keyButtons = [...document.querySelectorAll('.keys button')];
