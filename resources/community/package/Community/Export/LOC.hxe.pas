// LOC export: the caches as the waypoint files of the geocaching site ("Download LOC"), which GPS programs
// and older receivers read: code, name and owner, position, type, grades and container.

{$I xmltext.inc}

function ExportExtension: string;
begin
  Result := 'loc';
end;

function ExportDescription: string;
begin
  Result := _('LOC waypoints');
end;

function ExportHint: string;
begin
  Result := _('<b>LOC</b> waypoint file: code, name and owner, position, type, grades and container of ' +
    'each cache. For GPS programs that read the site''s LOC files.');
end;

function ExportHeader: string;
begin
  Result := '<?xml version="1.0" encoding="UTF-8"?>' + #13#10 + '<loc version="1.0" src="Harlix">' + #13#10;
end;

// The name as the site writes it, in a CDATA section, without the control characters XML does not allow.
function NameText: string;
begin
  Result := CData(RegexReplace('[\x00-\x08\x0B\x0C\x0E-\x1F]', GC.Name + ' by ' + GC.Author, '', False));
end;

function ExportPoint: string;
begin
  Result := '<waypoint>' + #13#10 +
    #9 + '<name id="' + XmlText(GC.ID) + '">' + NameText + '</name>' + #13#10 +
    #9 + '<coord lat="' + XmlText(GC.Lat) + '" lon="' + XmlText(GC.Lon) + '"/>' + #13#10 +
    #9 + '<type>Geocache</type>' + #13#10;
  if GC.url <> '' then
    Result := Result + #9 + '<link text="Cache Details">' + XmlText(GC.url) + '</link>' + #13#10;
  Result := Result +
    #9 + XmlElement('', 'difficulty', GC.Difficulty) +
    #9 + XmlElement('', 'terrain', GC.Terrain) +
    #9 + XmlElement('', 'container', IntToStr(GetIDbyCacheSize(GC.Size))) +
    '</waypoint>' + #13#10;
end;

function ExportFooter: string;
begin
  Result := '</loc>' + #13#10;
end;

begin
end.
