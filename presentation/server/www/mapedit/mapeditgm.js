// The map editor's Google Maps page: the same modes as the Leaflet page, on the Google Maps library and the
// map profiles as its map types. The library is loaded only here, from the address the program names.
var map = null;
var BUILT_IN = ['roadmap', 'satellite', 'hybrid', 'terrain'];

// A line over the map that says why it stays empty, instead of a blank page.
function notice(text) {
  var box = document.getElementById('hxnotice');
  if (!box) {
    box = document.createElement('div');
    box.id = 'hxnotice';
    box.style.cssText = 'position:absolute;top:10px;left:50px;right:50px;z-index:1000;padding:6px 10px;' +
                        'background:#fff8e1;border:1px solid #f9a825;font:13px sans-serif;color:#5d4037';
    document.body.appendChild(box);
  }
  box.textContent = text;
}

function report(body) {
  if (body.indexOf('type=map') !== 0) document.getElementById('hxswitch').style.display = 'none';
  var key = (typeof hxkey === 'string') ? hxkey : '';
  return fetch('/mapedit/ajax.html?h=' + encodeURIComponent(hxh) + '&nc=' + encodeURIComponent(key),
               { method: 'POST', body: body });
}

// The other page of the editor: only before an edit, which that page would not show.
document.getElementById('hxswitch').addEventListener('click', function (e) {
  e.preventDefault();
  window.location.href = 'mapedit.html?h=' + encodeURIComponent(hxh);
});

function natives() { return (typeof gmNative === 'object') ? gmNative : {}; }

// The profile that stands for one of the library's own map types, so that the Leaflet page opens on it too.
function profileFor(type) {
  var n = natives();
  for (var id in n) if (n.hasOwnProperty(id) && String(n[id]).toLowerCase() === type) return id;
  return type;
}

// The map type to open with: a profile standing for a library type is that type; the library's own names
// in any case; anything unknown is the road map.
function startType(ids) {
  var want = String(startMapType());
  var n = natives();
  if (n.hasOwnProperty(want)) want = String(n[want]);
  if (BUILT_IN.indexOf(want.toLowerCase()) >= 0) return want.toLowerCase();
  return ids.indexOf(want) >= 0 ? want : 'roadmap';
}

function ll(p) { return new google.maps.LatLng(p[0], p[1]); }

function pointsText(list) {
  return list.map(function (p) { return p.lat() + ' ' + p.lng(); }).join('|');
}

function reportPoint(p) { return report('type=point&lat=' + p.lat() + '&lon=' + p.lng()); }

function startMap() {
  var ids = BUILT_IN.slice();
  if (typeof regMapId_MapDef === 'function') regMapId_MapDef(ids);
  map = new google.maps.Map(document.getElementById('map'), {
    mapTypeId: 'roadmap',
    mapTypeControlOptions: { mapTypeIds: ids },
    disableDoubleClickZoom: true,
    scaleControl: true,
    streetViewControl: false
  });
  if (typeof regMapType_MapDef === 'function') regMapType_MapDef(map);
  var copyright = document.createElement('div');
  copyright.className = 'hx-copyright';
  map.controls[google.maps.ControlPosition.BOTTOM_RIGHT].push(copyright);
  map.addListener('maptypeid_changed', function () {
    copyright.innerHTML = '';
    if (typeof changedMap_CZ === 'function') changedMap_CZ(map, copyright);
    report('type=map&map=' + encodeURIComponent(profileFor(map.getMapTypeId())));
  });
  map.setMapTypeId(startType(ids));
  var vp = viewport;
  if (vp.length >= 2 && Array.isArray(vp[0]) && (vp[0][0] !== vp[1][0] || vp[0][1] !== vp[1][1])) {
    map.fitBounds(new google.maps.LatLngBounds(ll(vp[0]), ll(vp[1])));
  } else {
    map.setCenter(ll(Array.isArray(vp[0]) ? vp[0] : vp));
    map.setZoom(15);
  }
  initEdit();
}

function loadScript(src, onload, onerror) {
  var s = document.createElement('script');
  s.src = src;
  s.onload = onload;
  s.onerror = onerror;
  document.head.appendChild(s);
}

function loadLibrary() {
  if (typeof gmLibrary !== 'string' || !gmLibrary) {
    notice('The Google Maps library has no usable address: set MapsUrl of [google] in harlixboot.ini to an ' +
           'https address.');
    return;
  }
  if (typeof gmKey !== 'string' || !gmKey) {
    notice('Google Maps needs an API key: set GoogleKey of [keys] in harlixboot.ini. The Leaflet map works ' +
           'without one.');
    return;
  }
  var ready = false;
  var failed = function () {
    if (!ready) notice('The Google Maps library cannot be loaded from ' + gmLibrary + ': no network, or the ' +
                       'address does not answer.');
  };
  window.gm_authFailure = function () {
    notice('Google Maps refused the API key (GoogleKey of [keys] in harlixboot.ini).');
  };
  window.hxGoogleReady = function () {
    ready = true;
    // The layers of the map profiles are built on the library: they come after it.
    loadScript('gmmapdef.js', startMap, function () { notice('The map profiles could not be loaded.'); });
  };
  loadScript(gmLibrary + (gmLibrary.indexOf('?') < 0 ? '?' : '&') + 'key=' + encodeURIComponent(gmKey) +
             '&callback=hxGoogleReady', null, failed);
  setTimeout(failed, 20000);
}

function editPoint() {
  var m = new google.maps.Marker({ position: ll(point), map: map, draggable: true });
  m.addListener('dragend', function () { reportPoint(m.getPosition()); });
  map.addListener('dblclick', function (e) { m.setPosition(e.latLng); reportPoint(e.latLng); });
}

// A tool button that switches adding by clicks on the map.
function addTool(title, onClick) {
  var on = false;
  var div = document.createElement('div');
  div.className = 'hx-tool';
  div.textContent = title;
  div.addEventListener('click', function () { on = !on; div.className = 'hx-tool' + (on ? ' on' : ''); });
  map.controls[google.maps.ControlPosition.TOP_LEFT].push(div);
  map.addListener('click', function (e) { if (on) onClick(e.latLng); });
}

function editMarkers(edit) {
  var markers = [];
  function send() { report('type=markers&points=' + pointsText(markers.map(function (m) { return m.getPosition(); }))); }
  function add(p) {
    var m = new google.maps.Marker({ position: p, map: map, draggable: edit });
    if (edit) {
      m.addListener('dragend', send);
      m.addListener('rightclick', function () { m.setMap(null); markers.splice(markers.indexOf(m), 1); send(); });
    }
    markers.push(m);
  }
  markersL.forEach(function (p) { add(ll(p)); });
  if (edit) addTool('Add points', function (p) { add(p); send(); });
}

function editShape(vertices, closed, edit) {
  var shape = closed ? new google.maps.Polygon({ paths: vertices, map: map })
                     : new google.maps.Polyline({ path: vertices, map: map });
  if (!edit) return;
  var handles = [];
  function path() { return handles.map(function (h) { return h.getPosition(); }); }
  function rebuild() { shape.setPath(path()); }
  function send() { report('type=polygon&points=' + pointsText(path())); }
  function handle(p) {
    var h = new google.maps.Marker({ position: p, map: map, draggable: true, opacity: 0.7 });
    h.addListener('drag', rebuild);
    h.addListener('dragend', send);
    h.addListener('rightclick', function () { h.setMap(null); handles.splice(handles.indexOf(h), 1); rebuild(); send(); });
    handles.push(h);
  }
  vertices.forEach(handle);
  addTool(closed ? 'Add vertex' : 'Add route point', function (p) { handle(p); rebuild(); send(); });
}

function editPolygon(edit) { editShape(polyG(), true, edit); }
function editPolyline(edit) { editShape(lineG(), false, edit); }
function createPolygon() { editShape([], true, true); }
function createPolyline() { editShape([], false, true); }

function previewCache() {
  previewPoints.forEach(function (c) {
    new google.maps.Marker({ position: ll([c[1], c[2]]), map: map, title: c[3] || '',
                             icon: '/ico/' + encodeURIComponent(c[0] || 'X') });
  });
}

loadLibrary();
