/*
 * Builds one self-contained HTML page in which a book is read as on a reading device, from fixed
 * styles, controls and a script joined with the book's own stylesheet and sections. PreviewBook
 * checks the options, fetches the sections and hands them to BookReaderHtml, which joins the parts
 * in an order the browser depends on. In the page the script takes over: open() copies a section
 * into the flow, layout() sizes it for the chosen device and show() moves the right page into
 * view. Those functions share one state object holding device, text size, font, section and page.
 */
#include "nvBookReader.h"

#include "nvEpub.h"
#include "nvProject.h"

namespace {

// The preview's own look. It follows the book stylesheet so that it wins:
// the book's rules for body and paragraphs reach only the page being read.
const char *const PreviewCss = R"CSS(:root { --bar: #f9f9fb; --ink: #22262c; --rule: #d0d2d6; --dim: #525962; --spot: #ebedf0; --outer: #d7d9de; --key: #1268bf; --tint: #e0edfb; --button: #ffffffea; --hover: #e7e9ed; color-scheme: light dark; }
@media (prefers-color-scheme: dark) { :root { --bar: #2b2d31; --ink: #f6f6f8; --rule: #484c52; --dim: #c9cbd0; --spot: #404349; --outer: #202226; --key: #8dc8ff; --tint: #264666; --button: #36393dfa; --hover: #474b52; } }
html, body { margin: 0; padding: 0; height: 100%; overflow: hidden; }
body { display: flex; flex-direction: column; font: 13px -apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif; color: var(--ink); background: radial-gradient(circle at 50% 40%, var(--spot), var(--outer)); -webkit-user-select: none; user-select: none; }
#bar { position: relative; flex: 0 0 54px; height: 54px; box-sizing: border-box; padding: 0 16px; display: flex; align-items: center; gap: 10px; background: var(--bar); border-bottom: 1px solid var(--rule); z-index: 3; }
#bar button { width: 34px; height: 32px; border: 1px solid var(--rule); border-radius: 7px; background: var(--button); color: var(--ink); font: inherit; display: inline-flex; align-items: center; justify-content: center; padding: 0; cursor: default; }
#bar button:hover:not(:disabled) { background: var(--hover); }
#bar button:disabled { opacity: .4; }
#bar button:focus-visible, #bar select:focus-visible, #stage button:focus-visible { outline: 2px solid var(--key); outline-offset: 1px; }
#bar select { height: 32px; border: 1px solid var(--rule); border-radius: 7px; background: var(--button); color: var(--ink); font: inherit; padding: 0 8px; }
.device-box { display: inline-flex; align-items: center; gap: 6px; color: var(--dim); }
.device-box svg { width: 16px; height: 16px; }
#device { width: 205px; }
#aa { font-weight: 600; }
#aa[aria-expanded="true"] { background: var(--tint); border-color: var(--key); }
#chapters { margin-left: auto; display: flex; align-items: center; gap: 6px; }
#contents { width: 278px; }
#bar svg path { fill: none; stroke: currentColor; stroke-width: 1.8; stroke-linecap: round; stroke-linejoin: round; }
#options { position: absolute; top: 50px; left: 16px; width: 240px; box-sizing: border-box; padding: 12px; background: var(--bar); border: 1px solid var(--rule); border-radius: 10px; box-shadow: 0 8px 24px #0004; z-index: 4; }
#options[hidden] { display: none; }
#sizes { display: flex; justify-content: space-between; align-items: flex-end; margin-bottom: 10px; }
#sizes button { width: 28px; height: 32px; }
#fonts { display: flex; flex-direction: column; gap: 4px; }
#fonts button { width: 100%; height: 30px; justify-content: flex-start; padding: 0 10px; font-size: 14px; }
#fonts .check { display: inline-block; width: 18px; color: var(--key); }
#options button[aria-pressed="true"] { background: var(--tint); border-color: var(--key); }
@media (max-width: 640px) { #bar { padding: 0 8px; } #device { width: 184px; } }
#stage { position: relative; flex: 1 1 auto; overflow: hidden; }
#stage > button { position: absolute; width: 39px; height: 39px; border-radius: 50%; border: 1px solid var(--rule); background: var(--button); color: var(--ink); padding: 0; display: flex; align-items: center; justify-content: center; z-index: 2; box-shadow: 0 2px 6px #0002; }
#stage > button:disabled { opacity: .35; }
#stage > button svg { width: 18px; height: 18px; }
#stage > button svg path { fill: none; stroke: currentColor; stroke-width: 2; stroke-linecap: round; stroke-linejoin: round; }
#frame { position: absolute; left: 0; top: 0; transform-origin: 0 0; box-sizing: border-box; color-scheme: light; background: linear-gradient(160deg, #3a3d42, #17181b); box-shadow: 0 18px 50px #0006, inset 0 0 0 2px #ffffff14; }
#frame.ink { background: linear-gradient(160deg, #4a4b4e, #232427); }
#frame.phone, #frame.android { box-shadow: 0 18px 50px #0006, inset 0 0 0 3px #9a9da3, inset 0 0 0 5px #2c2e32; }
#frame.glass::before { content: ""; position: absolute; top: 3.2%; left: 50%; width: 10px; height: 10px; margin-left: -5px; border-radius: 50%; background: radial-gradient(circle at 35% 35%, #5a6a82, #0b0d10); }
#frame.phone::before { top: 24px; width: 120px; height: 28px; margin-left: -60px; border-radius: 14px; background: #050506; }
#frame.phone::after { content: ""; position: absolute; bottom: 14px; left: 50%; width: 140px; height: 5px; margin-left: -70px; border-radius: 3px; background: #8c8f95; }
#paper { position: absolute; overflow: hidden; background: #fff; color: #141414; border-radius: 3px; }
#frame.ink #paper { background: #d6d6d3; color: #262626; filter: grayscale(1); }
#view { position: absolute; overflow: hidden; }
#flow { display: block; box-sizing: border-box; margin: 0; padding: 0; column-fill: auto; text-align: justify; overflow-wrap: anywhere; word-break: normal; -webkit-user-select: none; user-select: none; }
#flow h1, #flow h2, #flow h3, #flow h4 { line-height: 1.2; break-after: avoid-column; page-break-after: avoid; }
#flow .rule, #flow .ornament, #flow .break { break-after: avoid-column; }
#flow figure, #flow .picture { break-inside: avoid-column; margin: 1em 0; text-align: center; }
#flow figure img, #flow .picture img { display: block; margin: 0 auto; max-width: 100%; width: auto; height: auto; object-fit: contain; }
#flow.cover { column-width: auto !important; }
#flow.cover img.book-cover { display: block; width: 100%; height: 100%; max-width: 100%; max-height: 100%; object-fit: contain; }
#flow a.website-link, #flow a.website-link:visited { color: #00008b; }
#flow [data-go] { color: #154f87; text-decoration: underline; text-underline-offset: .14em; cursor: pointer; }
#flow nav ol, #flow nav li { text-align: left; }
#flow nav li { break-inside: avoid-column; }
#flow p.block, #flow .block { max-width: 100%; box-sizing: border-box; }
#status { flex: 0 0 34px; height: 34px; line-height: 34px; text-align: center; font-size: 12px; font-variant-numeric: tabular-nums; color: var(--dim); white-space: pre; overflow: hidden; })CSS";

// The controls of the page, in the order they stand.
const char *const ControlsHtml = R"HTML(<header id="bar" aria-label="Book controls"><label class="device-box"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M4.5 1.5h7a1 1 0 0 1 1 1v11a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1v-11a1 1 0 0 1 1-1zM7 12.5h2"/></svg><select id="device" aria-label="Preview device"></select></label><button id="aa" type="button" aria-label="Reading settings" aria-haspopup="true" aria-expanded="false">Aa</button><div id="options" hidden><div id="sizes" role="group" aria-label="Text size"></div><div id="fonts" role="group" aria-label="Reading font"></div></div><div id="chapters" role="group"><button id="previous" type="button" aria-label="Previous chapter"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M10 3.5L5.5 8l4.5 4.5"/></svg></button><select id="contents" aria-label="Contents" title="Go to a section"></select><button id="next" type="button" aria-label="Next chapter"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 3.5L10.5 8 6 12.5"/></svg></button></div></header><main id="stage" aria-label="Book preview"><button id="back" type="button" aria-label="Previous page"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M10 3L5 8l5 5"/></svg></button><div id="frame"><div id="paper"><div id="view"><article id="flow"></article></div></div></div><button id="forward" type="button" aria-label="Next page"><svg viewBox="0 0 16 16" aria-hidden="true"><path d="M6 3l5 5-5 5"/></svg></button></main><footer id="status" role="status" aria-live="polite">Preparing preview&hellip;</footer>)HTML";

// Pages are CSS columns of the text view's width; one page step is that
// width and the gap. The place kept across a change of device, size or font
// is a character, a picture, or else the fraction of the section read.
const char *const ReaderJs = R"JS((function () {
'use strict';
var DEVICES = [
  {label: 'Kindle Paperwhite', cls: 'ink paperwhite', w: 584, h: 786, x: 64, y: 86, r: 29, m: 41, v: 62, em: 23, lh: 1.32, face: '"Times New Roman", serif'},
  {label: 'Kindle Fire', cls: 'glass fire', w: 516, h: 822, x: 36, y: 73, r: 30, m: 50, v: 63, em: 20, lh: 1.35, face: '"Palatino", serif'},
  {label: 'Apple iPad', cls: 'glass ipad', w: 609, h: 808, x: 32, y: 76, r: 43, m: 50, v: 64, em: 17, lh: 1.45, face: '"Palatino", serif'},
  {label: 'Apple iPhone', cls: 'glass phone', w: 430, h: 754, x: 25, y: 90, r: 66, m: 36, v: 54, em: 18, lh: 1.42, face: '"Palatino", serif'},
  {label: 'Kobo Clara', cls: 'ink clara', w: 620, h: 829, x: 58, y: 69, r: 44, m: 17, v: 78, em: 24, lh: 1.4, face: '"Times New Roman", serif'},
  {label: 'Android tablet', cls: 'glass android', w: 518, h: 830, x: 26, y: 61, r: 48, m: 37, v: 52, em: 18, lh: 1.38, face: '"Times New Roman", serif'}
];
var FONTS = [
  ['Original', ''],
  ['Baskerville', '"Baskerville", serif'],
  ['Futura', '"Futura", sans-serif'],
  ['Helvetica', '"Helvetica", sans-serif'],
  ['Palatino', '"Palatino", serif']
];
var SIZES = [0.8, 0.9, 1, 1.12, 1.26, 1.43, 1.65];
var GAP = 40;

function el(id) { return document.getElementById(id); }
var deviceChooser = el('device'), aa = el('aa'), options = el('options'), sizes = el('sizes'),
    fonts = el('fonts'), contents = el('contents'), previous = el('previous'), next = el('next'),
    stage = el('stage'), back = el('back'), forward = el('forward'), frame = el('frame'),
    paper = el('paper'), view = el('view'), flow = el('flow'), status = el('status');
var sections = Array.prototype.slice.call(document.querySelectorAll('template[data-file]'));
var st = {device: 0, size: 2, font: 0, section: 0, page: 0, count: 1, step: 1, scale: 1, fromEnd: false, keep: null};
var each = function (list, fn) { Array.prototype.forEach.call(list, fn); };

flow.setAttribute('lang', document.body.getAttribute('data-language') || '');

function fileOf(i) { return sections[i] ? sections[i].getAttribute('data-file') || '' : ''; }
function isCover() { return fileOf(st.section) === 'cover'; }
function isChapter(i) { return fileOf(i).indexOf('chapter') === 0; }
function chapterBefore() { for (var i = st.section - 1; i >= 0; i--) if (isChapter(i)) return i; return -1; }
function chapterAfter() { for (var i = st.section + 1; i < sections.length; i++) if (isChapter(i)) return i; return -1; }

// ---- Lists ----
DEVICES.forEach(function (d, i) {
  var o = document.createElement('option'); o.value = String(i); o.textContent = d.label; deviceChooser.appendChild(o);
});
deviceChooser.selectedIndex = 0;
sections.forEach(function (t, i) {
  var o = document.createElement('option'); o.value = String(i); o.textContent = t.getAttribute('data-title') || ''; contents.appendChild(o);
});
SIZES.forEach(function (f, i) {
  var b = document.createElement('button');
  b.type = 'button'; b.textContent = 'A'; b.style.fontSize = (12 + 2 * i) + 'px';
  b.setAttribute('aria-label', 'Text size ' + (i + 1) + ' of 7');
  b.addEventListener('click', function () { change(function () { st.size = i; }); });
  sizes.appendChild(b);
});
FONTS.forEach(function (f, i) {
  var b = document.createElement('button'), mark = document.createElement('span');
  b.type = 'button'; mark.className = 'check'; mark.setAttribute('aria-hidden', 'true');
  b.appendChild(mark); b.appendChild(document.createTextNode(f[0]));
  b.setAttribute('aria-label', f[0]);
  if (f[1]) b.style.fontFamily = f[1];
  b.addEventListener('click', function () { change(function () { st.font = i; }); });
  fonts.appendChild(b);
});
function markChoices() {
  each(sizes.children, function (b, i) { b.setAttribute('aria-pressed', i === st.size ? 'true' : 'false'); });
  each(fonts.children, function (b, i) {
    b.setAttribute('aria-pressed', i === st.font ? 'true' : 'false');
    b.firstChild.textContent = i === st.font ? '\u2713' : '';
  });
}

// ---- Layout ----
function limitPictures(size, height) {
  var limit = Math.max(1, Math.floor(height - 5 * size));
  each(flow.querySelectorAll('img'), function (img) { img.style.maxHeight = limit + 'px'; });
  var matter = flow.querySelector('section.matter');
  if (!matter || matter.children.length !== 2) return;
  var heading = matter.children[0], figure = matter.children[1];
  if (!/^H[1-6]$/.test(heading.tagName) || !(figure.tagName === 'FIGURE' || figure.classList.contains('picture'))) return;
  var room = Math.floor(height - heading.offsetHeight - 9 * size);
  if (room > height / 3) each(figure.querySelectorAll('img'), function (img) { img.style.maxHeight = room + 'px'; });
}
function countPages() {
  st.count = isCover() ? 1 : Math.max(1, Math.round((flow.scrollWidth + GAP) / st.step));
}
function layout() {
  var d = DEVICES[st.device], cover = isCover();
  frame.className = d.cls;
  frame.style.width = (d.w + 2 * d.x) + 'px';
  frame.style.height = (d.h + 2 * d.y) + 'px';
  frame.style.borderRadius = d.r + 'px';
  paper.style.left = d.x + 'px'; paper.style.top = d.y + 'px';
  paper.style.width = d.w + 'px'; paper.style.height = d.h + 'px';
  var m = cover ? 0 : d.m, v = cover ? 0 : d.v, w = d.w - 2 * m, h = d.h - 2 * v;
  view.style.left = m + 'px'; view.style.top = v + 'px';
  view.style.width = w + 'px'; view.style.height = h + 'px';
  var size = d.em * SIZES[st.size];
  flow.style.fontSize = size + 'px';
  flow.style.lineHeight = String(d.lh);
  flow.style.fontFamily = st.font ? FONTS[st.font][1] : d.face;
  flow.style.width = w + 'px';
  flow.style.height = h + 'px';
  flow.style.columnWidth = w + 'px';
  flow.style.columnGap = GAP + 'px';
  st.step = w + GAP;
  if (!cover) limitPictures(size, h);
  countPages();
  fit();
}
function fit() {
  var d = DEVICES[st.device], fw = d.w + 2 * d.x, fh = d.h + 2 * d.y;
  var sw = stage.clientWidth, sh = stage.clientHeight;
  var s = Math.max(0.05, Math.min((sw - 122) / fw, (sh - 40) / fh));
  var left = (sw - fw * s) / 2, top = (sh - fh * s) / 2;
  st.scale = s;
  frame.style.transform = 'translate(' + left + 'px,' + top + 'px) scale(' + s + ')';
  back.style.left = (left - 37 - 19.5) + 'px';
  forward.style.left = (left + fw * s + 37 - 19.5) + 'px';
  back.style.top = forward.style.top = (sh / 2 - 19.5) + 'px';
}

// ---- Places on the page ----
function flowX(rect) { return (rect.left - flow.getBoundingClientRect().left) / st.scale; }
function pageAt(x) { return Math.floor((x + 1) / st.step); }
function charX(node, i) {
  var r = document.createRange();
  r.setStart(node, i); r.setEnd(node, i + 1);
  var rects = r.getClientRects();
  return rects.length ? flowX(rects[0]) : null;
}
function remember() {
  if (st.keep) return;
  if (isCover()) { st.keep = {fraction: 0}; return; }
  var p = st.page, walker = document.createTreeWalker(flow, NodeFilter.SHOW_TEXT, null), n;
  while ((n = walker.nextNode())) {
    var len = n.data.length;
    if (!len || !/\S/.test(n.data)) continue;
    var last = charX(n, len - 1);
    if (last === null || pageAt(last) < p) continue;
    var lo = 0, hi = len - 1;
    while (lo < hi) {
      var mid = (lo + hi) >> 1, x = charX(n, mid);
      if (x !== null && pageAt(x) >= p) hi = mid; else lo = mid + 1;
    }
    var first = charX(n, lo);
    if (first !== null && pageAt(first) === p) { st.keep = {node: n, offset: lo}; return; }
    break;
  }
  var imgs = flow.querySelectorAll('img');
  for (var i = 0; i < imgs.length; i++) {
    var r = imgs[i].getBoundingClientRect();
    if (r.width > 0 && pageAt(flowX(r)) === p) { st.keep = {img: imgs[i]}; return; }
  }
  st.keep = {fraction: st.count > 0 ? p / st.count : 0};
}
function keptPage() {
  var k = st.keep;
  if (!k) return st.page;
  if (k.node && k.node.isConnected) { var x = charX(k.node, k.offset); if (x !== null) return pageAt(x); }
  if (k.img && k.img.isConnected) { var r = k.img.getBoundingClientRect(); if (r.width > 0) return pageAt(flowX(r)); }
  return Math.min(st.count - 1, Math.floor((k.fraction || 0) * st.count));
}
function change(fn) {
  remember();
  fn();
  layout();
  show(keptPage());
  markChoices();
}

// ---- Showing and turning ----
function show(page) {
  st.page = Math.max(0, Math.min(st.count - 1, page));
  flow.style.transform = 'translateX(' + (-st.page * st.step) + 'px)';
  back.disabled = st.section === 0 && st.page === 0;
  forward.disabled = st.section >= sections.length - 1 && st.page >= st.count - 1;
  previous.disabled = chapterBefore() < 0;
  next.disabled = chapterAfter() < 0;
  var title = sections[st.section] ? sections[st.section].getAttribute('data-title') || '' : '';
  status.textContent = title + '  \u00b7  Page ' + (st.page + 1) + ' of ' + st.count;
  each(flow.querySelectorAll('[data-go]'), function (a) {
    var r = a.getBoundingClientRect();
    a.setAttribute('tabindex', r.width > 0 && pageAt(flowX(r)) === st.page ? '0' : '-1');
  });
}
function open(i, atEnd) {
  if (i < 0 || i >= sections.length) return;
  st.section = i; st.keep = null; st.fromEnd = !!atEnd;
  flow.textContent = '';
  flow.appendChild(document.importNode(sections[i].content, true));
  flow.classList.toggle('cover', isCover());
  contents.selectedIndex = i;
  if (!isCover()) each(flow.querySelectorAll('img'), function (img) {
    if (!img.complete) img.addEventListener('load', pictureLoaded);
  });
  layout();
  show(atEnd ? st.count - 1 : 0);
}
function pictureLoaded() {
  var d = DEVICES[st.device];
  limitPictures(d.em * SIZES[st.size], parseFloat(view.style.height) || d.h);
  countPages();
  show(st.fromEnd ? st.count - 1 : st.page);
}
function turn(delta) {
  st.keep = null;
  var p = st.page + delta;
  if (p >= st.count) { if (st.section < sections.length - 1) open(st.section + 1, false); }
  else if (p < 0) { if (st.section > 0) open(st.section - 1, true); }
  else { st.fromEnd = false; show(p); }
}
function go(link) {
  var file = (link.getAttribute('data-go') || '').split('#')[0];
  for (var i = 0; i < sections.length; i++) if (fileOf(i) === file) { open(i, false); return; }
}

// ---- The reading-settings pop-over ----
function setOptions(open) {
  if (open) options.style.left = aa.offsetLeft + 'px';
  options.hidden = !open;
  aa.setAttribute('aria-expanded', open ? 'true' : 'false');
}
aa.addEventListener('click', function () { setOptions(options.hidden); });
function outside(target) { return !options.hidden && !options.contains(target) && !aa.contains(target); }
document.addEventListener('mousedown', function (e) { if (outside(e.target)) setOptions(false); }, true);
document.addEventListener('focusin', function (e) { if (outside(e.target)) setOptions(false); });

// ---- Controls ----
deviceChooser.addEventListener('change', function () { change(function () { st.device = deviceChooser.selectedIndex; }); });
contents.addEventListener('change', function () { open(contents.selectedIndex, false); });
previous.addEventListener('click', function () { open(chapterBefore(), false); });
next.addEventListener('click', function () { open(chapterAfter(), false); });
back.addEventListener('click', function () { turn(-1); });
forward.addEventListener('click', function () { turn(1); });
document.addEventListener('click', function (e) {
  var t = e.target && e.target.closest ? e.target.closest('a, [data-go]') : null;
  if (!t) return;
  e.preventDefault();
  if (t.hasAttribute('data-go')) go(t);
});
document.addEventListener('keydown', function (e) {
  if (e.key === 'Escape' && !options.hidden) { setOptions(false); aa.focus(); e.preventDefault(); return; }
  if (e.metaKey || e.ctrlKey || e.altKey) return;
  var a = document.activeElement;
  if (a && a.tagName === 'SELECT') return;
  if (e.key === 'Enter' && a && a.hasAttribute && a.hasAttribute('data-go')) { go(a); e.preventDefault(); return; }
  if (!options.hidden) return;
  if (e.key === 'ArrowLeft' || e.key === 'PageUp') { turn(-1); e.preventDefault(); }
  else if (e.key === 'ArrowRight' || e.key === 'PageDown') { turn(1); e.preventDefault(); }
});
['dragstart', 'dragover', 'drop'].forEach(function (type) {
  document.addEventListener(type, function (e) { e.preventDefault(); }, true);
});
window.addEventListener('resize', fit);

markChoices();
if (sections.length) open(0, false);
else { layout(); status.textContent = ''; }
window.ambletReader = {state: st, open: open, turn: turn, change: change, go: go};
})();)JS";

} // namespace

// The paging rests on a few of these rules. The flow runs on sideways in columns, and the view's
// hidden overflow keeps the neighbouring pages out of sight. Column-fill auto fills each column to
// its full height before starting the next; balanced columns would leave pages half empty.
// Headings avoid a break after them, so that one does not end a page alone. The cover needs
// !important to drop its columns, because layout() writes the column width inline and an inline
// value would win otherwise.
QString ReaderStylesheet() { return QString::fromUtf8(PreviewCss); }

// Page numbers come from widths. On the first device the text view is 584 - 2 × 41 = 502 wide, and
// with the gap of 40 one page step is 542. Three columns have only two gaps between them, so the
// flow measures 3 × 502 + 2 × 40 = 1586; countPages() adds the missing gap and gets 1626 / 542 =
// 3. show() keeps the page between 0 and count - 1 and shifts the flow left by page × step, 1084
// for the third page. The cover is one page whatever its width.
QString ReaderScript() { return QString::fromUtf8(ReaderJs); }

// The arguments go in as they stand, without escaping here. The language must therefore already
// fit inside a quoted attribute, the stylesheet must not contain a closing style tag, and the
// sections must be template elements carrying data-file and data-title, which the script reads.
// With no sections the page still works: the script lays out an empty device frame and clears the
// status line.
QString BookReaderHtml(const QString &language, const QString &stylesheet, const QString &sections)
{
    // Taken once and used twice, in the policy and on the script element. The browser runs the
    // script only when the two values match; a second call for the second place could give a
    // different value and leave the page stuck at "Preparing preview".
    const QString nonce = NewNodeId();
    QString html;
    // The constant is an allowance for the fixed styles, controls and script, which the two sizes
    // do not count. It only spares reallocations while the page is joined; a longer page still
    // grows the string.
    html.reserve(sections.size() + stylesheet.size() + 32768);
    // The policy starts from nothing allowed and opens three things. Pictures must be data
    // addresses inside the page, so one named by a file or web address does not load. Inline
    // styles are allowed because both stylesheets stand in the page. Scripts need the nonce, which
    // also stops script elements and event attributes that come with a section. Fonts are not
    // opened either, so the reading fonts are families looked up on the computer, with serif or
    // sans-serif to fall back on.
    html += QStringLiteral("<!doctype html><html lang=\"en-GB\"><head><meta charset=\"utf-8\">"
                           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
                           "base-uri 'none'; form-action 'none'; img-src data:; style-src 'unsafe-inline'; "
                           "script-src 'nonce-");
    html += nonce;
    // Without the format-detection line some browsers turn numbers and addresses in the story into
    // links, which the book itself does not have.
    html += QStringLiteral("'\"><meta name=\"format-detection\" content=\"telephone=no,email=no,address=no\">"
                           "<title>Preview Book</title><style id=\"publication\">");
    // The script sets text size, line height and typeface on the flow element, and the book's
    // elements inherit them. At the fifth size on the first device that is 23 × 1.26 = 28.98
    // pixels, and book rules given in em grow with it. A book rule that names a typeface for an
    // element still holds there, even after the reader picks another font.
    html += stylesheet;
    html += QStringLiteral("</style><style>");
    html += ReaderStylesheet();
    // The page itself is declared en-GB for its English controls. The book's language travels in
    // this attribute instead, and the script copies it to the flow's lang, so that only the book's
    // text is treated as being in that language.
    html += QStringLiteral("</style></head><body data-language=\"");
    html += language;
    html += QStringLiteral("\">");
    // The script finds these elements by id and uses them without a null check, so a renamed or
    // missing id stops it while it starts. The lists, size buttons and font buttons are empty here
    // and filled from the script's tables. The frame is drawn at full size and then scaled to the
    // stage: the first device is 712 by 958, so a stage of 1000 by 700 gives the smaller of 878 /
    // 712 and 660 / 958, about 0.69. Resizing the window changes only this scale, so the page
    // count stays.
    html += QString::fromUtf8(ControlsHtml);
    // Template content is inert: nothing in it shows or loads until open() copies it into the
    // flow, so only the section being read is laid out. Its pictures may therefore finish loading
    // after the pages were counted. pictureLoaded() then limits their height and counts again, and
    // the fromEnd mark keeps a reader who turned back into the section on its last page, even if
    // that has moved from, say, page 4 to page 6.
    html += sections;
    // The script must stay after the controls and the sections. It runs as soon as the browser
    // reaches it, collects the templates once and opens the first, so anything placed later in the
    // page would not be found.
    html += QStringLiteral("<script nonce=\"");
    html += nonce;
    html += QStringLiteral("\">");
    // A change of device, size or font moves the text between pages, so change() first remembers a
    // place. remember() skips text that ends before the current page, then halves its way to the
    // first character on it; failing that it takes a picture, or page / count as a fraction.
    // Turning a page or opening a section clears the place, so trying several sizes in a row
    // returns to the same character without drifting. Measured positions are divided by the
    // frame's scale, and pageAt() allows one pixel for rounding: 541.6 with a step of 542 counts
    // as the second page.
    html += ReaderScript();
    // The browser ends the script at the first closing script tag it meets, even inside a
    // JavaScript string, so the script text must not contain one.
    html += QStringLiteral("</script></body></html>");
    return html;
}

// Everything the page needs is in the returned string, and later changes to the project or the
// options do not reach it; a fresh preview needs another call.
QString PreviewBook(const TNvProject &project, const TNvEpubOptions &options)
{
    // Filled by the validation and used from here on in place of the caller's options, so that the
    // sections, the stylesheet and the language all come from the same checked values.
    TNvEpubOptions checked;
    ValidateEpubOptions(checked, options);
    // The script depends on the data-file names given to these templates. The name "cover" gets
    // the full screen without margins, and names that begin with "chapter" are the stops of the
    // two chapter buttons, which skip other sections. A link's data-go is cut at the "#" before it
    // is compared, so "chapter2#note" opens "chapter2" at its first page; a name that matches no
    // section does nothing.
    const QStringList templates = PreviewBookTemplates(project, checked);
    // The language is escaped here because BookReaderHtml puts it straight into an attribute. The
    // line breaks between the templates are only for reading the source and do not show in the
    // page.
    return BookReaderHtml(EscapeXmlText(checked.Language), BookStylesheetWithImprint(checked),
                          templates.join(QLatin1Char('\n')));
}
