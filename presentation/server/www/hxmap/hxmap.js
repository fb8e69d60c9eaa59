// The map of the working list: caches and waypoints of the visible area from the program's own server.
(function () {
  'use strict';

  var params = new URLSearchParams(window.location.search);
  var lat = parseFloat(params.get('lat'));
  var lon = parseFloat(params.get('lon'));
  if (!isFinite(lat) || !isFinite(lon)) { lat = 50; lon = 14; }
  var refName = params.get('name') || '';
  var listMode = params.get('list') === '1';
  var key = (typeof hxkey === 'string') ? hxkey : '';

  var map = L.map('map', { center: [lat, lon], zoom: 13 });
  var layers = (typeof baseMaps === 'object') ? baseMaps : {};
  var names = Object.keys(layers);
  var chosen = null;
  try { chosen = window.localStorage.getItem('hxmap.layer'); } catch (e) { /* storage off */ }
  var first = (chosen && layers[chosen]) ? layers[chosen] : (names.length ? layers[names[0]] : null);
  if (!first) {
    first = L.tileLayer('http://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png',
                        { maxZoom: 18, attribution: 'OpenStreetMap' });
  }
  first.addTo(map);
  // A profile's name is its file's text: the layer control would take it as markup.
  var shown = {}, rawName = {};
  names.forEach(function (n) {
    var t = n.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    shown[t] = layers[n];
    rawName[t] = n;
  });
  L.control.layers(shown, {}).addTo(map);
  L.control.scale().addTo(map);
  map.on('baselayerchange', function (e) {
    var name = rawName.hasOwnProperty(e.name) ? rawName[e.name] : e.name;
    try { window.localStorage.setItem('hxmap.layer', name); } catch (err) { /* storage off */ }
  });

  // The reference point.
  var ref = L.circleMarker([lat, lon], { radius: 7, color: '#d00', weight: 2, fillOpacity: 0.2 }).addTo(map);
  // The name is the user's text: given as a string, the tooltip would take it as markup.
  if (refName) { ref.bindTooltip(el('span', refName)); }

  // Filter words of the box request.
  var filters = [
    ['onlyl', 'Only the list', listMode],
    ['nof', 'Hide found', false],
    ['onlyf', 'Only found', false],
    ['nop', 'Hide active', false],
    ['noa', 'Hide archived', false],
    ['noe', 'Hide events', false],
    ['onlye', 'Only events', false]
  ];
  var FilterControl = L.Control.extend({
    options: { position: 'topleft' },
    onAdd: function () {
      var div = L.DomUtil.create('div', 'hx-filter');
      filters.forEach(function (f) {
        var label = document.createElement('label');
        var box = document.createElement('input');
        box.type = 'checkbox';
        box.checked = f[2];
        box.addEventListener('change', function () { f[2] = box.checked; refresh(); });
        label.appendChild(box);
        label.appendChild(document.createTextNode(' ' + f[1]));
        div.appendChild(label);
      });
      L.DomEvent.disableClickPropagation(div);
      return div;
    }
  });
  map.addControl(new FilterControl());

  var points = L.layerGroup().addTo(map);
  var status = document.getElementById('status');
  var icons = {};
  function icon(letter) {
    if (!icons[letter]) {
      icons[letter] = L.icon({ iconUrl: '/ico/' + encodeURIComponent(letter), iconSize: [20, 32],
                               iconAnchor: [10, 32], popupAnchor: [0, -30] });
    }
    return icons[letter];
  }
  function typeLetter(type) {
    var t = String(type || '');
    if (/^Final/.test(t)) return 'F';
    if (/^Parking/.test(t)) return 'P';
    if (/^Question/.test(t)) return 'Q';
    if (/^Reference/.test(t)) return 'R';
    if (/^Stage/.test(t)) return 'S';
    if (/^Trailhead/.test(t)) return 'T';
    return 'X';
  }
  function ask(route, query) {
    return fetch('/ajaxmap/' + route + '?' + query + '&nc=' + encodeURIComponent(key))
      .then(function (r) { return r.ok ? r.text() : ''; })
      .then(function (t) { return t ? JSON.parse(t) : null; });
  }
  function rest(command, code) {
    return fetch('/rest/' + command + '/' + encodeURIComponent(code) + '?nc=' + encodeURIComponent(key));
  }
  function el(tag, text) {
    var e = document.createElement(tag);
    if (text !== undefined) e.textContent = text;
    return e;
  }

  function popupFor(marker, route, k, isWaypoint) {
    marker.on('click', function () {
      ask(route, encodeURIComponent(k)).then(function (d) {
        if (!d) return;
        var box = el('div');
        box.className = 'hx-popup';
        box.appendChild(el('h4', isWaypoint ? (d.name || '') : (d.name || '')));
        box.appendChild(el('div', d.id + (isWaypoint ? ' (' + (d.prefixid || '') + ')' : '')));
        box.appendChild(el('div', d.t || ''));
        if (!isWaypoint) {
          box.appendChild(el('div', 'D ' + (d.diff || '') + ' / T ' + (d.terr || '') + ' ' + (d.cachesize || '')));
          box.appendChild(el('div', d.author || ''));
        } else {
          box.appendChild(el('div', d.gcname || ''));
          if (d.cmt) box.appendChild(el('div', d.cmt));
        }
        var buttons = el('div');
        buttons.className = 'hx-buttons';
        var add = el('button', 'Add to list');
        add.onclick = function () { rest('addlist', d.id).then(refresh); };
        var del = el('button', 'Remove from list');
        del.onclick = function () { rest('dellist', d.id).then(refresh); };
        var sib = el('button', 'Waypoints');
        sib.onclick = function () { showSiblings(d.id); };
        buttons.appendChild(add);
        buttons.appendChild(del);
        buttons.appendChild(sib);
        box.appendChild(buttons);
        marker.bindPopup(box).openPopup();
      });
    });
  }

  var siblings = L.layerGroup().addTo(map);
  function showSiblings(code) {
    ask('sibling', encodeURIComponent(code)).then(function (d) {
      siblings.clearLayers();
      if (!d) return;
      (d.wpt || []).forEach(function (w) {
        L.marker([w.x, w.y], { icon: icon(typeLetter(w.t)), title: w.t }).addTo(siblings);
      });
    });
  }

  var pending = 0;
  function refresh() {
    var b = map.getBounds();
    var words = filters.filter(function (f) { return f[2]; }).map(function (f) { return f[0]; });
    var query = [b.getSouth(), b.getWest(), b.getNorth(), b.getEast()].join(',') +
                (words.length ? ',' + words.join(',') : '');
    var mine = ++pending;
    ask('box', query).then(function (d) {
      if (mine !== pending || !d) return;
      points.clearLayers();
      if (d.heat) {
        d.heat.forEach(function (p) {
          L.circleMarker([p[0], p[1]], { radius: 2, stroke: false, fillColor: '#2a2', fillOpacity: 0.7 })
            .addTo(points);
        });
        status.textContent = d.count + ' caches: zoom in for details';
        return;
      }
      (d.cache || []).forEach(function (c) {
        var m = L.marker([c.x, c.y], { icon: icon('G'), title: c.id, opacity: c.l ? 1 : 0.6 });
        popupFor(m, 'point', c.k, false);
        m.addTo(points);
      });
      (d.wpt || []).forEach(function (w) {
        var m = L.marker([w.x, w.y], { icon: icon(typeLetter(w.t)), title: w.id + ' ' + w.t,
                                       opacity: w.l ? 1 : 0.6 });
        popupFor(m, 'wpt', w.k, true);
        m.addTo(points);
      });
      status.textContent = d.count + ' caches in the area';
    }).catch(function () { status.textContent = 'The program does not answer.'; });
  }
  map.on('moveend', refresh);
  refresh();
})();
