// The map editor's page: shows and edits a point, a set of points, a polygon or a route, and reports each
// change to the program.
var map = L.map('map');

// A line over the map that says why it stays grey, instead of an empty area. It is a control of the map's
// left corner: over the map it would cover the layer chooser, the one way to leave a failing map.
var noticeBox = null;
function notice(text) {
  if (!noticeBox) {
    var Notice = L.Control.extend({
      options: { position: 'topleft' },
      onAdd: function () {
        var box = L.DomUtil.create('div', 'hx-notice');
        box.id = 'hxnotice';
        L.DomEvent.disableClickPropagation(box);
        L.DomEvent.disableScrollPropagation(box);
        return box;
      }
    });
    noticeBox = new Notice().addTo(map).getContainer();
  }
  noticeBox.textContent = text;
  noticeBox.style.display = text ? '' : 'none';
}

(function () {
  // The view first: a layer added to a map without one joins it only later, and the layer control would
  // then report the start layer as the user's choice (the map type the Google page uses would be lost).
  var vp = viewport;
  if (vp.length >= 2 && Array.isArray(vp[0])) {
    map.fitBounds([vp[0], vp[1]], { maxZoom: 17, padding: [20, 20] });
  } else {
    var c = Array.isArray(vp[0]) ? vp[0] : vp;
    map.setView(c, 15);
  }
  var layers = (typeof baseMaps === 'object') ? baseMaps : {};
  var first = startLayer;
  if (!first) {
    var names = Object.keys(layers);
    first = names.length ? layers[names[0]] : null;
  }
  if (!first) {
    notice('No map profile is defined: add one in Settings, page Maps. The points can still be edited.');
    first = L.layerGroup();
  }
  first.addTo(map);
  // The failures of the map in sight: a map chosen in the layer chooser starts afresh (the notice goes), and
  // late answers of the map left behind are not counted.
  var failed = 0;
  var watch = function (l) {
    if (l && l.on) l.on('tileerror', function () {
      if (map.hasLayer(l) && ++failed === 3)
        notice('The map tiles cannot be loaded: no network, or the map profile\'s server does not answer.');
    });
  };
  watch(first);
  Object.keys(layers).forEach(function (n) { if (layers[n] !== first) watch(layers[n]); });
  // A profile's name is its file's text: the layer control would take it as markup.
  var shown = {}, rawName = {};
  Object.keys(layers).forEach(function (n) {
    var t = n.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    shown[t] = layers[n];
    rawName[t] = n;
  });
  L.control.layers(shown, {}).addTo(map);
  L.control.scale().addTo(map);
  map.on('baselayerchange', function (e) {
    failed = 0;
    if (noticeBox) notice('');
    var name = rawName.hasOwnProperty(e.name) ? rawName[e.name] : e.name;
    var id = (typeof baseNames === 'object') ? baseNames[name] : '';
    if (id) report('type=map&map=' + encodeURIComponent(id));
  });
})();

// The other page of the editor: only before an edit, which that page would not show.
document.getElementById('hxswitch').addEventListener('click', function (e) {
  e.preventDefault();
  window.location.href = 'mapeditgm.html?h=' + encodeURIComponent(hxh);
});

function report(body) {
  if (body.indexOf('type=map') !== 0) document.getElementById('hxswitch').style.display = 'none';
  var key = (typeof hxkey === 'string') ? hxkey : '';
  return fetch('/mapedit/ajax.html?h=' + encodeURIComponent(hxh) + '&nc=' + encodeURIComponent(key),
               { method: 'POST', body: body });
}

// Positions as on the earth: past the date line the map repeats the world with longitudes beyond 180.
function pointsText(latlngs) {
  return latlngs.map(function (p) { p = L.latLng(p).wrap(); return p.lat + ' ' + p.lng; }).join('|');
}

function reportPoint(lat, lon) {
  var p = L.latLng(lat, lon).wrap();
  return report('type=point&lat=' + p.lat + '&lon=' + p.lng);
}

function editPoint() {
  var m = L.marker(point, { draggable: true }).addTo(map);
  m.on('dragend', function () { var p = m.getLatLng(); reportPoint(p.lat, p.lng); });
  map.on('dblclick', function (e) { m.setLatLng(e.latlng); reportPoint(e.latlng.lat, e.latlng.lng); });
  map.doubleClickZoom.disable();
}

// A tool button that switches adding by clicks on the map.
function addTool(title, onClick) {
  var on = false;
  var Tool = L.Control.extend({
    options: { position: 'topleft' },
    onAdd: function () {
      var div = L.DomUtil.create('div', 'hx-tool');
      div.textContent = title;
      L.DomEvent.disableClickPropagation(div);
      div.addEventListener('click', function () { on = !on; div.className = 'hx-tool' + (on ? ' on' : ''); });
      return div;
    }
  });
  map.addControl(new Tool());
  map.on('click', function (e) { if (on) onClick(e.latlng); });
}

function editMarkers(edit) {
  var markers = [];
  function send() { report('type=markers&points=' + pointsText(markers.map(function (m) { return m.getLatLng(); }))); }
  function add(p) {
    var m = L.marker(p, { draggable: edit }).addTo(map);
    if (edit) {
      m.on('dragend', send);
      m.on('contextmenu', function () { map.removeLayer(m); markers.splice(markers.indexOf(m), 1); send(); });
    }
    markers.push(m);
    return m;
  }
  markersL.forEach(function (p) { add(p); });
  if (edit) addTool('Add points', function (p) { add(p); send(); });
}

function editShape(vertices, closed, edit) {
  var shape = closed ? L.polygon(vertices).addTo(map) : L.polyline(vertices).addTo(map);
  if (!edit) return;
  var handles = [];
  function send() { report('type=polygon&points=' + pointsText(shape.getLatLngs().flat ? shape.getLatLngs().flat() : shape.getLatLngs())); }
  function rebuild() { shape.setLatLngs(handles.map(function (h) { return h.getLatLng(); })); }
  function handle(p) {
    var h = L.marker(p, { draggable: true, opacity: 0.7 }).addTo(map);
    h.on('drag', rebuild);
    h.on('dragend', send);
    h.on('contextmenu', function () { map.removeLayer(h); handles.splice(handles.indexOf(h), 1); rebuild(); send(); });
    handles.push(h);
  }
  vertices.forEach(handle);
  addTool(closed ? 'Add vertex' : 'Add route point', function (p) { handle(p); rebuild(); send(); });
}

function editPolygon(edit) { editShape(polyL, true, edit); }
function editPolyline(edit) { editShape(lineL, false, edit); }
function createPolygon() { polyL = []; editShape([], true, true); }
function createPolyline() { lineL = []; editShape([], false, true); }

function previewCache() {
  previewPoints.forEach(function (c) {
    var icon = L.icon({ iconUrl: '/ico/' + encodeURIComponent(c[0] || 'X'), iconSize: [20, 32], iconAnchor: [10, 32] });
    L.marker([c[1], c[2]], { icon: icon, title: c[3] || '' }).addTo(map);
  });
}
