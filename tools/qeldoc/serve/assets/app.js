// The web view of the archive: folders, a folder's documents with thumbnails, a document block
// by block, upload and changes. Everything goes through the JSON API under /api/; the token
// travels in the cookie the start address set.
'use strict';

const view = () => document.getElementById('view');
// Every route() counts; a page whose data comes after a later route began is not shown, so
// the view is always the page of the last route.
let routeSerial = 0;
function show(serial, ...nodes) {
  if (serial !== routeSerial) return false;
  view().replaceChildren(...nodes);
  return true;
}
let limits = { maxUploadBytes: 0 };
let lastUpload = '';
// "2027-01-03T15:44:35+00:00" as "2027-01-03 15:44:35": the offset is the server's own.
const shownTime = (iso) => (iso || '').replace('T', ' ').slice(0, 19);  // what the last upload did, shown again once the folder is listed anew

function el(tag, attrs = {}, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs)) {
    if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (v !== undefined && v !== null) e.setAttribute(k, v);
  }
  for (const c of children) e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  return e;
}

// A refusal as qeldoc prints it: what failed with the code and its name, then the hint.
function showError(err) {
  const box = document.getElementById('error');
  box.textContent = err ? (err.hint ? `${err.error}\n${err.hint}` : err.error) : '';
  box.hidden = !err;
}

async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  const res = await fetch(path, init);
  const data = await res.json().catch(() => ({ error: `${res.status} ${res.statusText}` }));
  if (!res.ok) {
    showError(data);
    throw data;
  }
  return data;
}

function crumbs(...parts) {
  const c = document.getElementById('crumbs');
  c.replaceChildren(...parts.flatMap((p) => [' › ', p]));
}

async function foldersPage(serial) {
  crumbs();
  const folders = await api('GET', '/api/folders');
  const rows = folders.map((f) => el('tr', { 'data-folder': f.folderId },
    el('td', { class: 'num' }, f.folderId),
    el('td', {}, el('a', { href: `#/folders/${f.folderId}` }, f.title || `(folder ${f.folderId})`)),
    el('td', {}, f.owner), el('td', { class: 'num' }, f.documents), el('td', {}, shownTime(f.created))));
  const title = el('input', { name: 'title', placeholder: 'title' });
  const owner = el('input', { name: 'owner', placeholder: 'owner' });
  const create = el('form', { class: 'bar', id: 'create-folder', onsubmit: async (ev) => {
    ev.preventDefault();
    await api('POST', '/api/folders', owner.value ? { title: title.value, owner: owner.value } : { title: title.value });
    route();
  } }, title, owner, el('button', {}, 'Create folder'));
  show(serial, el('h2', {}, 'Folders'),
    el('table', { id: 'folders' }, el('tr', {}, ...['ID', 'Title', 'Owner', 'Documents', 'Created'].map((h) => el('th', {}, h))), ...rows),
    create);
}

function docPath(folder, note) { return `/api/folders/${folder}/documents/${note}`; }

function uploadForm(folder) {
  const owner = el('input', { name: 'owner', placeholder: 'owner' });
  const comment = el('input', { name: 'comment', placeholder: 'comment' });
  const input = el('input', { type: 'file', id: 'upload-file', multiple: '' });
  const progress = el('progress', { id: 'upload-progress', max: 100, value: 0, hidden: '' });
  const status = el('span', { id: 'upload-status' }, lastUpload);
  const send = (files) => {
    if (!files.length) return;
    const total = [...files].reduce((n, f) => n + f.size, 0);
    if (limits.maxUploadBytes && total > limits.maxUploadBytes) {
      showError({ error: `the files have ${total} bytes; this server takes at most ${limits.maxUploadBytes}` });
      return;
    }
    const form = new FormData();
    if (owner.value) form.append('owner', owner.value);  // without one: the environment's user
    form.append('comment', comment.value);
    for (const f of files) form.append('file', f, f.name);
    // XMLHttpRequest, not fetch: only it reports the progress of an upload.
    const xhr = new XMLHttpRequest();
    xhr.open('POST', `/api/folders/${folder}/documents`);
    progress.hidden = false;
    lastUpload = '';
    xhr.upload.onprogress = (e) => { if (e.lengthComputable) progress.value = (100 * e.loaded) / e.total; };
    xhr.onload = () => {
      let data;
      try { data = JSON.parse(xhr.responseText); } catch { data = { error: `${xhr.status} ${xhr.statusText}` }; }
      if (xhr.status >= 400) { showError(data); status.textContent = 'refused'; return; }
      showError(null);
      lastUpload = `stored document ${data.noteId} (${data.blocks.length} file(s))`;
      route();
    };
    xhr.onerror = () => showError({ error: 'the upload was cut off (is it larger than the server takes?)' });
    xhr.send(form);
  };
  input.addEventListener('change', () => send(input.files));
  const drop = el('div', { id: 'drop' }, 'Drop files here to store them as one document, or ', input, ' ', owner, ' ', comment, ' ', progress, ' ', status);
  drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
  drop.addEventListener('dragleave', () => drop.classList.remove('over'));
  drop.addEventListener('drop', (e) => { e.preventDefault(); drop.classList.remove('over'); send(e.dataTransfer.files); });
  return drop;
}

async function folderPage(serial, folder, query) {
  crumbs(el('a', { href: `#/folders/${folder}` }, `folder ${folder}`));
  const q = new URLSearchParams(query);
  const docs = await api('GET', `/api/folders/${folder}/documents?${q}`);
  const field = (name, label, type = 'text') => el('label', {}, label, el('input', { name, type, value: q.get(name) || '' }));
  const sort = el('select', { name: 'sort' }, ...['noteId', 'created', 'owner', 'comment', 'size'].map((s) => el('option', { value: s, ...(q.get('sort') === s ? { selected: '' } : {}) }, s)));
  const order = el('select', { name: 'order' }, ...['asc', 'desc'].map((s) => el('option', { value: s, ...(q.get('order') === s ? { selected: '' } : {}) }, s)));
  const filters = el('form', { class: 'bar', id: 'filters', onsubmit: (ev) => {
    ev.preventDefault();
    const p = new URLSearchParams();
    for (const [k, v] of new FormData(filters)) if (v) p.set(k, v);
    location.hash = `#/folders/${folder}?${p}`;
  } }, field('owner', 'owner'), field('comment', 'comment'), field('from', 'from', 'date'), field('to', 'to', 'date'),
  el('label', {}, 'sort', sort), el('label', {}, 'order', order), el('button', {}, 'Apply'));
  const cards = docs.map((d) => {
    const img = el('img', { alt: `document ${d.noteId}`, loading: 'lazy', src: `${docPath(folder, d.noteId)}/thumbnail` });
    img.addEventListener('error', () => img.replaceWith(el('span', {}, 'no picture')));
    return el('div', { class: 'card', 'data-note': d.noteId },
      el('a', { href: `#/folders/${folder}/documents/${d.noteId}`, class: 'thumb' }, img),
      el('div', { class: 'meta' }, el('a', { href: `#/folders/${folder}/documents/${d.noteId}` }, `Document ${d.noteId}`),
        el('br'), shownTime(d.created), el('br'), d.owner, el('br'), d.comment, el('br'), `${d.blocks} block(s), ${d.size} bytes`));
  });
  show(serial, el('h2', {}, `Folder ${folder}`), uploadForm(folder), filters,
    el('div', { class: 'grid', id: 'documents' }, ...cards), docs.length ? '' : el('p', {}, 'No documents.'));
}

function pictureBlock(path, b) {
  let page = 1, zoom = 0;  // 0: fit the page to the width of the view
  const img = el('img', { class: 'page-image', alt: `block ${b.block}` });
  const label = el('span', { class: 'page-label' });
  const show = () => {
    img.src = `${path}/blocks/${b.block}/image?page=${page}`;
    label.textContent = `page ${page} of ${b.pages}`;
  };
  const zoomTo = (z) => {
    zoom = z;
    img.style.width = zoom === 0 ? '100%' : img.naturalWidth ? `${img.naturalWidth * zoom}px` : '';
  };
  const current = () => (zoom === 0 && img.naturalWidth ? img.getBoundingClientRect().width / img.naturalWidth : zoom || 1);
  img.addEventListener('load', () => zoomTo(zoom));
  const button = (text, cls, fn) => el('button', { class: cls, onclick: fn }, text);
  show();
  return [el('div', { class: 'bar' },
    button('‹ previous', 'prev-page', () => { if (page > 1) { page--; show(); } }), label,
    button('next ›', 'next-page', () => { if (page < b.pages) { page++; show(); } }),
    button('−', 'zoom-out', () => zoomTo(current() / 1.5)), button('fit', 'zoom-fit', () => zoomTo(0)),
    button('100%', 'zoom-reset', () => zoomTo(1)), button('+', 'zoom-in', () => zoomTo(current() * 1.5))),
  el('div', { class: 'page' }, img)];
}

async function documentPage(serial, folder, note) {
  crumbs(el('a', { href: `#/folders/${folder}` }, `folder ${folder}`), `document ${note}`);
  const path = docPath(folder, note);
  const d = await api('GET', path);
  const owner = el('input', { name: 'owner', value: d.owner });
  const comment = el('input', { name: 'comment', value: d.comment, size: 40 });
  const describe = el('form', { class: 'bar', id: 'describe', onsubmit: async (ev) => {
    ev.preventDefault();
    await api('PATCH', path, { owner: owner.value, comment: comment.value });
    showError(null);
    route();
  } }, el('label', {}, 'owner', owner), el('label', {}, 'comment', comment), el('button', {}, 'Change description'));
  const target = el('input', { name: 'target', type: 'number', min: 1, placeholder: 'folder' });
  const copyMove = (action) => async () => {
    if (!target.value) return showError({ error: 'name the folder to copy or move to' });
    if (!confirm(`${action} document ${note} to folder ${target.value}?`)) return;
    const r = await api('POST', path, { action, target: Number(target.value) });
    location.hash = action === 'move' ? `#/folders/${r.targetFolderId}/documents/${r.newNoteId}` : location.hash;
    route();
  };
  const del = async () => {
    if (!confirm(`Delete document ${note} of folder ${folder}?`)) return;
    await api('DELETE', path);
    location.hash = `#/folders/${folder}`;
  };
  const actions = el('div', { class: 'bar', id: 'actions' }, target,
    el('button', { id: 'copy', onclick: copyMove('copy') }, 'Copy'), el('button', { id: 'move', onclick: copyMove('move') }, 'Move'),
    el('button', { id: 'delete', onclick: del }, 'Delete'));
  const blocks = d.blocks.map((b) => {
    const head = el('h3', {}, `Block ${b.block}: ${b.formatName}, ${b.bytes} bytes `,
      el('a', { href: `${path}/blocks/${b.block}`, download: '', class: 'download' }, 'download'));
    const box = el('div', { class: 'block', 'data-block': b.block, 'data-format': b.formatName }, head);
    if (b.picture) box.append(...pictureBlock(path, b));
    else if (b.problem) box.append(el('p', { class: 'problem' }, b.problem));
    else if (b.formatName === 'TXT') {
      const pre = el('pre', { class: 'text' }, '…');
      fetch(`${path}/blocks/${b.block}`).then((r) => r.text()).then((t) => { pre.textContent = t; });
      box.append(pre);
    }
    return box;
  });
  show(serial, el('h2', {}, `Document ${note}`), el('p', {}, `created ${shownTime(d.created)}, ${d.size} bytes`),
    describe, actions, ...blocks);
}

async function route() {
  const serial = ++routeSerial;
  delete document.body.dataset.ready;
  const hash = location.hash.slice(1) || '/';
  const [path, query] = hash.split('?');
  let m;
  try {
    if ((m = path.match(/^\/folders\/(\d+)\/documents\/(\w+)$/))) await documentPage(serial, m[1], m[2]);
    else if ((m = path.match(/^\/folders\/(\d+)$/))) await folderPage(serial, m[1], query || '');
    else await foldersPage(serial);
  } catch (e) {
    if (!(e && e.error)) showError({ error: String(e) });
  }
  if (serial === routeSerial) document.body.dataset.ready = hash;
}

window.addEventListener('hashchange', () => { showError(null); route(); });
api('GET', '/api/limits').then((l) => { limits = l; }).catch(() => {}).finally(route);
