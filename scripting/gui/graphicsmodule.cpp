// The graphics classes for scripts: the engine's standard graphics library and the program's widening of it.
// Both libraries' classes are bound by the first; the second declares more members on its canvas and picture
// (the compiler's class extensions) and adds metafiles and icons.

#include "scripting/engine/classes/classes_lib.h"
#include "scripting/engine/classes/streams.h"
#include "scripting/engine/library.h"
#include "scripting/engine/nothing.h"
#include "scripting/forms/formtext.h"
#include "scripting/gui/graphics.h"
#include "scripting/gui/guibind.h"
#include "scripting/gui/scriptforms.h"

namespace hx {

namespace {

using namespace scriptgui;

// The table is read in two places: SIRegister_Graphics turns each entry into a TColor constant,
// and formColor looks up the colour names of form files, so a name added here works in both.
// Values are 0x00BBGGRR: clSkyBlue, 0xF0CAA6, is blue F0, green CA, red A6. The type is unsigned
// because the system colours from 0x80000000 up do not fit a signed 32-bit initialiser without
// narrowing; both readers cast to TColor's signed type. Two names may share a value (clSilver and
// clLtGray), since the lookup runs only from name to value.
constexpr std::pair<const char*, std::uint32_t> kColours[] = {
    {"clBlack", 0x000000},
    {"clMaroon", 0x000080},
    {"clGreen", 0x008000},
    {"clOlive", 0x008080},
    {"clNavy", 0x800000},
    {"clPurple", 0x800080},
    {"clTeal", 0x808000},
    {"clGray", 0x808080},
    {"clSilver", 0xC0C0C0},
    {"clRed", 0x0000FF},
    {"clLime", 0x00FF00},
    {"clYellow", 0x00FFFF},
    {"clBlue", 0xFF0000},
    {"clFuchsia", 0xFF00FF},
    {"clAqua", 0xFFFF00},
    {"clLtGray", 0xC0C0C0},
    {"clDkGray", 0x808080},
    {"clWhite", 0xFFFFFF},
    {"clMoneyGreen", 0xC0DCC0},
    {"clSkyBlue", 0xF0CAA6},
    {"clCream", 0xF0FBFF},
    {"clMedGray", 0xA4A0A0},
    {"clNone", 0x1FFFFFFF},
    {"clDefault", 0x20000000},
    {"clScrollBar", 0x80000000},
    {"clBackground", 0x80000001},
    {"clActiveCaption", 0x80000002},
    {"clInactiveCaption", 0x80000003},
    {"clMenu", 0x80000004},
    {"clWindow", 0x80000005},
    {"clWindowFrame", 0x80000006},
    {"clMenuText", 0x80000007},
    {"clWindowText", 0x80000008},
    {"clCaptionText", 0x80000009},
    {"clActiveBorder", 0x8000000A},
    {"clInactiveBorder", 0x8000000B},
    {"clAppWorkSpace", 0x8000000C},
    {"clHighlight", 0x8000000D},
    {"clHighlightText", 0x8000000E},
    {"clBtnFace", 0x8000000F},
    {"clBtnShadow", 0x80000010},
    {"clGrayText", 0x80000011},
    {"clBtnText", 0x80000012},
    {"clInactiveCaptionText", 0x80000013},
    {"clBtnHighlight", 0x80000014},
    {"cl3DDkShadow", 0x80000015},
    {"cl3DLight", 0x80000016},
    {"clInfoText", 0x80000017},
    {"clInfoBk", 0x80000018},
    {"clHotLight", 0x8000001A},
    {"clGradientActiveCaption", 0x8000001B},
    {"clGradientInactiveCaption", 0x8000001C},
    {"clMenuHighlight", 0x8000001D},
    {"clMenuBar", 0x8000001E},
};

// Cursor numbers are 0 or negative, and each is written out instead of counted, because the
// sequence has a gap (no name for -5) and crSize and crSizeAll share -22. Inserting a name
// therefore shifts no other number.
constexpr std::pair<const char*, std::int32_t> kCursors[] = {
    {"crDefault", 0},     {"crNone", -1},     {"crArrow", -2},    {"crCross", -3},     {"crIBeam", -4},
    {"crSizeNESW", -6},   {"crSizeNS", -7},   {"crSizeNWSE", -8}, {"crSizeWE", -9},    {"crUpArrow", -10},
    {"crHourGlass", -11}, {"crDrag", -12},    {"crNoDrop", -13},  {"crHSplit", -14},   {"crVSplit", -15},
    {"crMultiDrag", -16}, {"crSQLWait", -17}, {"crNo", -18},      {"crAppStart", -19}, {"crHelp", -20},
    {"crHandPoint", -21}, {"crSize", -22},    {"crSizeAll", -22},
};

// The compile-time half: it gives the compiler types, constants and member signatures as Pascal
// text and ties none of them to C++ code. RIRegister_Graphics does that under the same class and
// member names, so a renamed member has to change in both functions. Order matters, as a signature
// can name only what is known by then; TPersistent, TNotifyEvent, TRect and TStream are used but
// not declared here, so they must be known beforehand.
void SIRegister_Graphics(pse::Library& l) {
  // Handles of the platform, as numbers; the cursor type and its constants go with them, since the screen
  // binding that follows names TCursor before the controls are declared.
  l.AddTypeS("THandle", "LongInt");
  l.AddTypeS("HWND", "LongInt");
  l.AddTypeS("HPALETTE", "LongInt");
  l.AddTypeS("TCursor", "Integer");
  for (const auto& [name, value] : kCursors)
    l.addIntConstant(name, "TCursor", value);
  // TColor is an Integer to scripts, so the constants below and plain numbers such as $0000FF are
  // interchangeable as colours.
  l.AddTypeS("TColor", "Integer");
  // The cast wraps system colours to negative numbers: clWindowText, 0x80000008, becomes
  // -2147483640, the same value as the constant of that name in the header, which a new TFont
  // starts with.
  for (const auto& [name, value] : kColours)
    l.addIntConstant(name, "TColor", static_cast<std::int32_t>(value));
  // Enumerations reach the C++ setters as ordinals, so the names here and in the lists below must
  // stay in the order of the C++ enums. A name inserted in the middle would silently shift the
  // meaning of those after it.
  l.AddTypeS("TFontStyle", "(fsBold, fsItalic, fsUnderline, fsStrikeOut)");
  // A set travels as a bit mask, bit n for the style with ordinal n, which is what TFont::SetStyle
  // takes: [fsBold, fsUnderline] is 1 + 4 = 5.
  l.AddTypeS("TFontStyles", "set of TFontStyle");
  l.AddTypeS("TFontPitch", "(fpDefault, fpVariable, fpFixed)");
  l.AddTypeS("TPenStyle", "(psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame)");
  // The position in this list is the number that TPen keeps: pmCopy is fifth, hence 4, and is the
  // mode of a new pen.
  l.AddTypeS(
      "TPenMode",
      "(pmBlack, pmWhite, pmNop, pmNot, pmCopy, pmNotCopy, pmMergePenNot, pmMaskPenNot, pmMergeNotPen, "
      "pmMaskNotPen, pmMerge, pmNotMerge, pmMask, pmNotMask, pmXor, pmNotXor)");
  l.AddTypeS("TBrushStyle",
             "(bsSolid, bsClear, bsHorizontal, bsVertical, bsFDiagonal, bsBDiagonal, bsCross, bsDiagCross)");
  // TBitmap keeps the format as a plain number starting at 0, so pfDevice has to stay first for a
  // new bitmap to read as pfDevice. The same holds for tmAuto in the next type.
  l.AddTypeS("TPixelFormat",
             "(pfDevice, pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit, pfCustom)");
  l.AddTypeS("TTransparentMode", "(tmAuto, tmFixed)");
  // The two values for FloodFill's FillStyle parameter. They are Byte constants and not an
  // enumeration because the signature below declares that parameter as a Byte.
  l.addIntConstant("fsSurface", "Byte", 1);
  l.addIntConstant("fsBorder", "Byte", 0);

  // OnChange is declared once on this base and inherited by fonts, pens and brushes. There is no
  // constructor here, as scripts create only the derived classes.
  pse::CompileTimeClass* gobj = l.AddClassN(l.FindClass("TPersistent"), "TGraphicsObject");
  gobj->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);

  pse::CompileTimeClass* font = l.AddClassN(gobj, "TFont");
  font->RegisterMethod("constructor Create");
  font->RegisterProperty("Handle", "Integer", pse::iptRW);
  font->RegisterProperty("Color", "TColor", pse::iptRW);
  // Height and Size are two views of one stored size: TFont keeps only the size in points and
  // works the height out, so writing either changes what the other reads.
  font->RegisterProperty("Height", "Integer", pse::iptRW);
  font->RegisterProperty("Name", "string", pse::iptRW);
  font->RegisterProperty("Pitch", "TFontPitch", pse::iptRW);
  font->RegisterProperty("Size", "Integer", pse::iptRW);
  font->RegisterProperty("PixelsPerInch", "Integer", pse::iptRW);
  font->RegisterProperty("Style", "TFontStyles", pse::iptRW);

  pse::CompileTimeClass* pen = l.AddClassN(gobj, "TPen");
  pen->RegisterMethod("constructor Create");
  pen->RegisterProperty("Color", "TColor", pse::iptRW);
  pen->RegisterProperty("Mode", "TPenMode", pse::iptRW);
  pen->RegisterProperty("Style", "TPenStyle", pse::iptRW);
  pen->RegisterProperty("Width", "Integer", pse::iptRW);

  pse::CompileTimeClass* brush = l.AddClassN(gobj, "TBrush");
  brush->RegisterMethod("constructor Create");
  brush->RegisterProperty("Color", "TColor", pse::iptRW);
  brush->RegisterProperty("Style", "TBrushStyle", pse::iptRW);

  // Canvas and graphic are both added before either gets members, because Draw's signature already
  // names TGraphic.
  pse::CompileTimeClass* canvas = l.AddClassN(l.FindClass("TPersistent"), "TCanvas");
  pse::CompileTimeClass* graphic = l.AddClassN(l.FindClass("TPersistent"), "TGraphic");
  for (const char* m :
       {"procedure Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
        "procedure Chord(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
        "procedure Draw(X, Y: Integer; Graphic: TGraphic)", "procedure Ellipse(X1, Y1, X2, Y2: Integer)",
        "procedure FillRect(const Rect: TRect)",
        "procedure FloodFill(X, Y: Integer; Color: TColor; FillStyle: Byte)",
        "procedure LineTo(X, Y: Integer)", "procedure MoveTo(X, Y: Integer)",
        "procedure Pie(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
        "procedure Rectangle(X1, Y1, X2, Y2: Integer)", "procedure Refresh",
        "procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)", "function TextHeight(Text: string): Integer",
        "procedure TextOut(X, Y: Integer; Text: string)", "function TextWidth(Text: string): Integer"})
    canvas->RegisterMethod(m);
  canvas->RegisterProperty("Handle", "Integer", pse::iptRW);
  canvas->RegisterProperty("Pixels", "Integer Integer Integer", pse::iptRW);
  // Brush, Font and Pen are read-only in this library: a script changes the properties of the
  // object it gets but cannot assign another one. GRAPHICS2 declares them again as writable.
  canvas->RegisterProperty("Brush", "TBrush", pse::iptR);
  canvas->RegisterProperty("CopyMode", "Byte", pse::iptRW);
  canvas->RegisterProperty("Font", "TFont", pse::iptR);
  canvas->RegisterProperty("Pen", "TPen", pse::iptR);

  // TGraphic has no constructor for scripts, since the C++ class is abstract; a script makes one
  // of its descendants and may pass it wherever a TGraphic is asked for.
  graphic->RegisterMethod("procedure LoadFromFile(const FileName: string)");
  graphic->RegisterMethod("procedure SaveToFile(const FileName: string)");
  graphic->RegisterMethod("procedure LoadFromStream(Stream: TStream)");
  graphic->RegisterMethod("procedure SaveToStream(Stream: TStream)");
  graphic->RegisterProperty("Empty", "Boolean", pse::iptR);
  graphic->RegisterProperty("Height", "Integer", pse::iptRW);
  graphic->RegisterProperty("Modified", "Boolean", pse::iptRW);
  graphic->RegisterProperty("Width", "Integer", pse::iptRW);
  graphic->RegisterProperty("Transparent", "Boolean", pse::iptRW);
  graphic->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);

  // The bitmap class follows TGraphic, its parent, and precedes TPicture, whose Bitmap property
  // names it.
  pse::CompileTimeClass* bitmap = l.AddClassN(graphic, "TBitmap");
  bitmap->RegisterMethod("constructor Create");
  bitmap->RegisterProperty("Canvas", "TCanvas", pse::iptR);
  bitmap->RegisterMethod("procedure Dormant");
  bitmap->RegisterMethod("procedure FreeImage");
  bitmap->RegisterProperty("Monochrome", "Boolean", pse::iptRW);
  bitmap->RegisterProperty("PixelFormat", "TPixelFormat", pse::iptRW);
  bitmap->RegisterProperty("TransparentColor", "TColor", pse::iptRW);
  bitmap->RegisterProperty("TransparentMode", "TTransparentMode", pse::iptRW);

  // With this library alone a script can use a picture it is handed, but only through its bitmap;
  // the constructor, files, clipboard and the other graphic kinds come with GRAPHICS2.
  pse::CompileTimeClass* picture = l.AddClassN(l.FindClass("TPersistent"), "TPicture");
  picture->RegisterProperty("Bitmap", "TBitmap", pse::iptRW);
}

// Declares the wider library on top of GRAPHICS, which must be there first because TBitmap,
// TGraphic, TFont and the other types in these signatures come from it. Only the compiler's side
// is here: a member added to this function also needs its binding in RIRegister_Graphics, as this
// library is built without a run-time function of its own.
void SIRegister_Graphics2(pse::Library& l) {
  l.AddTypeS("TCanvasStates", "(csHandleValid, csFontValid, csPenValid, csBrushValid)");
  l.AddTypeS("TCanvasState", "set of TCanvasStates");
  // coLeftToRight must stay first: the run-time half answers CanvasOrientation with a constant 0,
  // which the script reads as the first name of this list.
  l.AddTypeS("TCanvasOrientation", "(coLeftToRight, coRightToLeft)");
  // The same name and parent as in GRAPHICS, so these members widen that canvas. Some methods are
  // listed again, a few with const string parameters; at run time there is one binding per name,
  // for example a single TextOut, and it has to suit both declarations.
  pse::CompileTimeClass* canvas = l.AddClassN(l.FindClass("TPersistent"), "TCanvas");
  for (const char* m : {
           "constructor Create",
           "procedure Arc(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
           "procedure BrushCopy(const Dest: TRect; Bitmap: TBitmap; const Source: TRect; Color: TColor)",
           "procedure Chord(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
           "procedure CopyRect(const Dest: TRect; Canvas: TCanvas; const Source: TRect)",
           "procedure Draw(X, Y: Integer; Graphic: TGraphic)",
           "procedure DrawFocusRect(const Rect: TRect)",
           "procedure Ellipse(X1, Y1, X2, Y2: Integer)",
           "procedure FillRect(const Rect: TRect)",
           "procedure FrameRect(const Rect: TRect)",
           "procedure LineTo(X, Y: Integer)",
           "procedure MoveTo(X, Y: Integer)",
           "procedure Pie(X1, Y1, X2, Y2, X3, Y3, X4, Y4: Integer)",
           "procedure Polygon(const Points: array of TPoint)",
           "procedure Polyline(const Points: array of TPoint)",
           "procedure PolyBezier(const Points: array of TPoint)",
           "procedure PolyBezierTo(const Points: array of TPoint)",
           "procedure Rectangle(X1, Y1, X2, Y2: Integer)",
           "procedure RoundRect(X1, Y1, X2, Y2, X3, Y3: Integer)",
           "procedure StretchDraw(const Rect: TRect; Graphic: TGraphic)",
           "procedure Refresh",
           "function TextHeight(const Text: string): Integer",
           "procedure TextOut(X, Y: Integer; const Text: string)",
           "procedure TextRect(Rect: TRect; X, Y: Integer; const Text: string)",
           "function TextWidth(const Text: string): Integer",
           "function HandleAllocated: Boolean",
           "procedure Lock",
           "function TryLock: Boolean",
           "procedure Unlock",
       })
    canvas->RegisterMethod(m);
  canvas->RegisterProperty("ClipRect", "TRect", pse::iptR);
  canvas->RegisterProperty("LockCount", "Integer", pse::iptR);
  canvas->RegisterProperty("CanvasOrientation", "TCanvasOrientation", pse::iptR);
  canvas->RegisterProperty("PenPos", "TPoint", pse::iptRW);
  // The first type is that of the value, the other two are the indexes x and y, matching
  // TCanvas::Pixel and SetPixel.
  canvas->RegisterProperty("Pixels", "TColor Integer Integer", pse::iptRW);
  canvas->RegisterProperty("TextFlags", "Longint", pse::iptRW);
  canvas->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);
  canvas->RegisterProperty("OnChanging", "TNotifyEvent", pse::iptRW);
  // Now writable, so Canvas.Brush := B compiles and goes through TCanvas::SetBrush; the getter is
  // the one used for the read-only declaration too.
  canvas->RegisterProperty("Brush", "TBrush", pse::iptRW);
  canvas->RegisterProperty("Font", "TFont", pse::iptRW);
  canvas->RegisterProperty("Pen", "TPen", pse::iptRW);

  l.AddTypeS("TProgressStage", "(psStarting, psRunning, psEnding)");
  // The event type has to come before the picture class, whose OnProgress property is declared
  // with it.
  l.AddTypeS("TProgressEvent",
             "Procedure (Sender: TObject; Stage: TProgressStage; PercentDone: Byte; RedrawNow: Boolean; "
             "const R: TRect; const Msg: string)");

  pse::CompileTimeClass* picture = l.AddClassN(l.FindClass("TPersistent"), "TPicture");
  for (const char* m : {
           "constructor Create",
           "procedure LoadFromFile(const Filename: string)",
           "procedure SaveToFile(const Filename: string)",
           "procedure LoadFromClipboardFormat(AFormat: Word; AData: THandle; APalette: HPALETTE)",
           "procedure SaveToClipboardFormat(var AFormat: Word; var AData: THandle; var APalette: HPALETTE)",
           "function SupportsClipboardFormat(AFormat: Word): Boolean",
           "procedure Assign(Source: TPersistent)",
       })
    picture->RegisterMethod(m);
  picture->RegisterProperty("Bitmap", "TBitmap", pse::iptRW);
  picture->RegisterProperty("Graphic", "TGraphic", pse::iptRW);
  // A picture's size is that of its graphic, so it can only be read here; a script resizes the
  // graphic itself through Graphic or Bitmap.
  picture->RegisterProperty("Height", "Integer", pse::iptR);
  picture->RegisterProperty("Width", "Integer", pse::iptR);
  picture->RegisterProperty("OnChange", "TNotifyEvent", pse::iptRW);
  picture->RegisterProperty("OnProgress", "TProgressEvent", pse::iptRW);

  // The canvas, image and shared-image classes for metafiles and icons are declared without
  // members of their own, so that scripts naming these types compile. The shared image comes
  // before the two classes derived from it.
  l.AddClassN(canvas, "TMetafileCanvas");
  pse::CompileTimeClass* shared = l.AddClassN(l.FindClass("TObject"), "TSharedImage");
  l.AddClassN(shared, "TMetafileImage");

  // The clipboard methods are declared on the metafile and the icon because GRAPHICS does not
  // declare them on TGraphic. A bitmap gets none in either library, so a script copies one to the
  // clipboard through a TPicture.
  pse::CompileTimeClass* metafile = l.AddClassN(l.FindClass("TGraphic"), "TMetafile");
  for (const char* m : {
           "constructor Create",
           "procedure Clear",
           "function HandleAllocated: Boolean",
           "procedure LoadFromStream(Stream: TStream)",
           "procedure SaveToFile(const Filename: String)",
           "procedure SaveToStream(Stream: TStream)",
           "procedure LoadFromClipboardFormat(AFormat: Word; AData: THandle; APalette: HPALETTE)",
           "procedure SaveToClipboardFormat(var AFormat: Word; var AData: THandle; var APalette: HPALETTE)",
           "procedure Assign(Source: TPersistent)",
       })
    metafile->RegisterMethod(m);
  metafile->RegisterProperty("CreatedBy", "String", pse::iptR);
  metafile->RegisterProperty("Description", "String", pse::iptR);
  metafile->RegisterProperty("Enhanced", "Boolean", pse::iptRW);
  // Another unit for the same size as Width: at 96 pixels to the inch, 96 pixels are 25.4 mm and
  // read as 2540.
  metafile->RegisterProperty("MMWidth", "Integer", pse::iptRW);
  metafile->RegisterProperty("MMHeight", "Integer", pse::iptRW);
  metafile->RegisterProperty("Inch", "Word", pse::iptRW);

  l.AddClassN(shared, "TIconImage");
  pse::CompileTimeClass* icon = l.AddClassN(l.FindClass("TGraphic"), "TIcon");
  // Saving calls its parameters Format and Data here and AFormat and AData elsewhere. That has no
  // effect at run time, because the wrapper takes the arguments by position.
  for (const char* m : {
           "constructor Create",
           "procedure Assign(Source: TPersistent)",
           "function HandleAllocated: Boolean",
           "procedure LoadFromClipboardFormat(AFormat: Word; AData: THandle; APalette: HPALETTE)",
           "procedure LoadFromStream(Stream: TStream)",
           "procedure SaveToClipboardFormat(var Format: Word; var Data: THandle; var APalette: HPALETTE)",
           "procedure SaveToStream(Stream: TStream)",
       })
    icon->RegisterMethod(m);
}

// ---- run-time half

template <TCanvas::ArcKind K>
void canvasArc(pse::NativeCall& c) {
  // Eight integers because ArcShape takes a reference to an array of exactly that length: the
  // rectangle's two corners, then the points of the start and end rays. The kind is a template
  // argument, so each of Arc, Chord and Pie gets a plain function with the signature the
  // registration needs.
  std::int32_t v[8];
  for (int i = 0; i < 8; ++i)
    v[i] = static_cast<std::int32_t>(c.args[i].i);
  static_cast<TCanvas*>(c.self)->ArcShape(K, v);
}
// The clipboard formats: AFormat, AData and APalette as the script passes them (var parameters on saving).
template <class G>
void saveToClipboardFormat(pse::NativeCall& c) {
  // The var arguments are reached through ref and copied to locals of the types that the C++
  // method takes by reference: the format has 32 bits there, the other two have 64.
  std::int32_t format = static_cast<std::int32_t>(c.args[0].ref->i);
  std::int64_t data = c.args[1].ref->i, palette = c.args[2].ref->i;
  static_cast<G*>(c.self)->SaveToClipboardFormat(format, data, palette);
  // Written back only after the call has returned, so when saving throws, the script's three
  // variables keep what they held.
  c.args[0].ref->i = format;
  c.args[1].ref->i = data;
  c.args[2].ref->i = palette;
}
// Loading takes its arguments by value, so they are read directly and not through ref as in
// saveToClipboardFormat. It is a template because TPicture has these methods without being a
// TGraphic, which leaves no common base to call them on.
template <class G>
void loadFromClipboardFormat(pse::NativeCall& c) {
  static_cast<G*>(c.self)->LoadFromClipboardFormat(static_cast<std::int32_t>(c.args[0].i), c.args[1].i,
                                                   c.args[2].i);
}
void supportsClipboardFormat(pse::NativeCall& c) {
  c.result->i = TPicture::SupportsClipboardFormat(static_cast<std::int32_t>(c.args[0].i)) ? 1 : 0;
}
// One binding serves pictures, metafiles and icons: Assign is virtual on TPersistent, so the
// object's own class decides which sources it takes and how it copies them.
void graphicAssign(pse::NativeCall& c) {
  static_cast<pse::TPersistent*>(c.self)->Assign(pse::argObject<pse::TPersistent>(c.exec, c.args[0]));
}

// The run-time half for both libraries: it ties the names declared above to C++ methods, fields
// and wrappers. GRAPHICS2 passes no function of its own, so members that only it declares are
// bound here as well. Each class is added after its parent, and a read-only property gets nullptr
// in place of a setter.
void RIRegister_Graphics(pse::RuntimeClassImporter& rt) {
  // These are registered by name and parent only, with no C++ type, so that errors such as
  // EInvalidGraphic are known to scripts as kinds of Exception.
  for (const char* e : {"EInvalidGraphic", "EInvalidGraphicOperation"})
    rt.AddNamed(e, "Exception");
  pse::RuntimeClass& gobj = rt.Add<TGraphicsObject, pse::TPersistent>("TGraphicsObject");
  // Bound on the base for fonts, pens and brushes alike. When one of them changes, the program's
  // own hook runs first and the script's handler after it.
  bindEvent<&TGraphicsObject::OnChange>(gobj, "OnChange");

  pse::RuntimeClass& font = rt.Add<TFont, TGraphicsObject>("TFont");
  // No font handle here.
  font.RegisterPropertyHelper(pse::nothing::AnswerZero, pse::nothing::DoNothing, "Handle");
  font.RegisterPropertyHelper(pse::method<&TFont::Color>(), pse::method<&TFont::SetColor>(), "Color");
  font.RegisterPropertyHelper(pse::method<&TFont::Height>(), pse::method<&TFont::SetHeight>(), "Height");
  font.RegisterPropertyHelper(pse::method<&TFont::Name>(), pse::method<&TFont::SetName>(), "Name");
  font.RegisterPropertyHelper(pse::method<&TFont::Pitch>(), pse::method<&TFont::SetPitch>(), "Pitch");
  font.RegisterPropertyHelper(pse::method<&TFont::Size>(), pse::method<&TFont::SetSize>(), "Size");
  // The setter ignores 0 and negative values: after writing 0 to a new font the property still
  // reads 96.
  font.RegisterPropertyHelper(pse::method<&TFont::PixelsPerInch>(), pse::method<&TFont::SetPixelsPerInch>(),
                              "PixelsPerInch");
  // The set arrives as a number with bit n for style n, so no conversion is needed between the
  // script's set and the C++ style.
  font.RegisterPropertyHelper(pse::method<&TFont::Style>(), pse::method<&TFont::SetStyle>(), "Style");

  pse::RuntimeClass& pen = rt.Add<TPen, TGraphicsObject>("TPen");
  pen.RegisterPropertyHelper(pse::method<&TPen::Color>(), pse::method<&TPen::SetColor>(), "Color");
  pen.RegisterPropertyHelper(pse::method<&TPen::Mode>(), pse::method<&TPen::SetMode>(), "Mode");
  pen.RegisterPropertyHelper(pse::method<&TPen::Style>(), pse::method<&TPen::SetStyle>(), "Style");
  pen.RegisterPropertyHelper(pse::method<&TPen::Width>(), pse::method<&TPen::SetWidth>(), "Width");

  pse::RuntimeClass& brush = rt.Add<TBrush, TGraphicsObject>("TBrush");
  brush.RegisterPropertyHelper(pse::method<&TBrush::Color>(), pse::method<&TBrush::SetColor>(), "Color");
  brush.RegisterPropertyHelper(pse::method<&TBrush::Style>(), pse::method<&TBrush::SetStyle>(), "Style");

  pse::RuntimeClass& canvas = rt.Add<TCanvas, pse::TPersistent>("TCanvas");
  // A canvas made this way has no surface until the program attaches an image: HandleAllocated
  // reads False and drawing on it is an error. To draw, scripts use the Canvas of a bitmap.
  canvas.RegisterConstructor([](pse::NativeCall&) -> void* { return new TCanvas; }, "Create");
  // Three instances of one template, differing only in the kind they hand to ArcShape.
  canvas.RegisterMethod(canvasArc<TCanvas::ArcKind::Arc>, "Arc");
  canvas.RegisterMethod(canvasArc<TCanvas::ArcKind::Chord>, "Chord");
  canvas.RegisterMethod(canvasArc<TCanvas::ArcKind::Pie>, "Pie");
  canvas.RegisterMethod(pse::method<&TCanvas::BrushCopy>(), "BrushCopy");
  canvas.RegisterMethod(pse::method<&TCanvas::CopyRect>(), "CopyRect");
  canvas.RegisterMethod(pse::method<&TCanvas::Draw>(), "Draw");
  canvas.RegisterMethod(pse::method<&TCanvas::DrawFocusRect>(), "DrawFocusRect");
  canvas.RegisterMethod(pse::method<&TCanvas::Ellipse>(), "Ellipse");
  canvas.RegisterMethod(pse::method<&TCanvas::FillRect>(), "FillRect");
  canvas.RegisterMethod(pse::method<&TCanvas::FloodFill>(), "FloodFill");
  canvas.RegisterMethod(pse::method<&TCanvas::FrameRect>(), "FrameRect");
  canvas.RegisterMethod(pse::method<&TCanvas::LineTo>(), "LineTo");
  canvas.RegisterMethod(pse::method<&TCanvas::MoveTo>(), "MoveTo");
  canvas.RegisterMethod(pse::method<&TCanvas::Polygon>(), "Polygon");
  canvas.RegisterMethod(pse::method<&TCanvas::Polyline>(), "Polyline");
  canvas.RegisterMethod(pse::method<&TCanvas::PolyBezier>(), "PolyBezier");
  canvas.RegisterMethod(pse::method<&TCanvas::PolyBezierTo>(), "PolyBezierTo");
  canvas.RegisterMethod(pse::method<&TCanvas::Rectangle>(), "Rectangle");
  canvas.RegisterMethod(pse::method<&TCanvas::RoundRect>(), "RoundRect");
  canvas.RegisterMethod(pse::method<&TCanvas::StretchDraw>(), "StretchDraw");
  // No device context keeps a pen, brush or font to let go of: each drawing sets them.
  canvas.RegisterMethod(pse::nothing::DoNothing, "Refresh");
  canvas.RegisterMethod(pse::method<&TCanvas::TextHeight>(), "TextHeight");
  canvas.RegisterMethod(pse::method<&TCanvas::TextOut>(), "TextOut");
  canvas.RegisterMethod(pse::method<&TCanvas::TextRect>(), "TextRect");
  canvas.RegisterMethod(pse::method<&TCanvas::TextWidth>(), "TextWidth");
  canvas.RegisterMethod(pse::method<&TCanvas::HandleAllocated>(), "HandleAllocated");
  // Locking is a counter on the canvas that Lock raises and LockCount shows, so every Lock in a
  // script needs its own Unlock.
  canvas.RegisterMethod(pse::method<&TCanvas::Lock>(), "Lock");
  canvas.RegisterMethod(pse::method<&TCanvas::TryLock>(), "TryLock");
  canvas.RegisterMethod(pse::method<&TCanvas::Unlock>(), "Unlock");
  // No device context on this system: the handle reads 0 and a written one is ignored.
  // No device context here.
  canvas.RegisterPropertyHelper(pse::nothing::AnswerZero, pse::nothing::DoNothing, "Handle");
  // The indexed property of the canvas: the getter takes x and y, and the setter takes both before
  // the colour. It is bound through pse::setter, where the setters that take only a value use
  // pse::method.
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::Pixel>(), pse::setter<&TCanvas::SetPixel>(), "Pixels");
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::Brush>(), pse::method<&TCanvas::SetBrush>(), "Brush");
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::Font>(), pse::method<&TCanvas::SetFont>(), "Font");
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::Pen>(), pse::method<&TCanvas::SetPen>(), "Pen");
  // CopyMode and TextFlags are bound straight to public fields. A write only stores the number and
  // runs no canvas method, so nothing is redrawn or reported because of it.
  canvas.RegisterPropertyHelper(pse::fieldReader<&TCanvas::CopyMode>(),
                                pse::fieldWriter<&TCanvas::CopyMode>(), "CopyMode");
  canvas.RegisterPropertyHelper(pse::fieldReader<&TCanvas::TextFlags>(),
                                pse::fieldWriter<&TCanvas::TextFlags>(), "TextFlags");
  // nullptr for the setter matches the read-only declaration, here and for the lock count.
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::ClipRect>(), nullptr, "ClipRect");
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::LockCount>(), nullptr, "LockCount");
  // Canvases draw left to right (coLeftToRight).
  canvas.RegisterPropertyHelper(pse::nothing::AnswerZero, nullptr, "CanvasOrientation");
  canvas.RegisterPropertyHelper(pse::method<&TCanvas::PenPos>(), pse::method<&TCanvas::SetPenPos>(),
                                "PenPos");
  bindEvent<&TCanvas::OnChange>(canvas, "OnChange");
  bindEvent<&TCanvas::OnChanging>(canvas, "OnChanging");

  pse::RuntimeClass& graphic = rt.Add<TGraphic, pse::TPersistent>("TGraphic");
  // These two are not virtual in C++: one implementation serves all graphics. A metafile's
  // SaveToFile, which GRAPHICS2 declares again, has no binding of its own and relies on this one.
  graphic.RegisterMethod(pse::method<&TGraphic::LoadFromFile>(), "LoadFromFile");
  graphic.RegisterMethod(pse::method<&TGraphic::SaveToFile>(), "SaveToFile");
  // The stream methods differ by class and are therefore registered as virtual. TMetafile and
  // TIcon declare them again for the compiler but get no binding of their own below; the object's
  // class picks the implementation.
  graphic.RegisterVirtualMethod(pse::method<&TGraphic::LoadFromStream>(), "LoadFromStream");
  graphic.RegisterVirtualMethod(pse::method<&TGraphic::SaveToStream>(), "SaveToStream");
  graphic.RegisterPropertyHelper(pse::method<&TGraphic::Empty>(), nullptr, "Empty");
  // The size setters are virtual, and a bitmap changes one side at a time while keeping the other.
  // On a new bitmap, Width := 10 gives 10 x 0, which still counts as Empty; Height := 20 then
  // makes it 10 x 20.
  graphic.RegisterPropertyHelper(pse::method<&TGraphic::Height>(), pse::method<&TGraphic::SetHeight>(),
                                 "Height");
  graphic.RegisterPropertyHelper(pse::method<&TGraphic::Width>(), pse::method<&TGraphic::SetWidth>(),
                                 "Width");
  graphic.RegisterPropertyHelper(pse::fieldReader<&TGraphic::Modified>(),
                                 pse::fieldWriter<&TGraphic::Modified>(), "Modified");
  graphic.RegisterPropertyHelper(pse::fieldReader<&TGraphic::Transparent>(),
                                 pse::fieldWriter<&TGraphic::Transparent>(), "Transparent");
  bindEvent<&TGraphic::OnChange>(graphic, "OnChange");

  pse::RuntimeClass& bitmap = rt.Add<TBitmap, TGraphic>("TBitmap");
  // The bitmap owns its canvas and there is no setter, so a script only borrows the pointer; it
  // must not be used after the bitmap is gone.
  bitmap.RegisterPropertyHelper(pse::method<&TBitmap::Canvas>(), nullptr, "Canvas");
  // No device-dependent copy of the picture to let go of.
  bitmap.RegisterMethod(pse::nothing::DoNothing, "Dormant");
  bitmap.RegisterMethod(pse::nothing::DoNothing, "FreeImage");
  // Monochrome, PixelFormat and TransparentMode are plain fields: writing one stores the value
  // without converting the pixels at that moment. TransparentColor goes through methods instead.
  bitmap.RegisterPropertyHelper(pse::fieldReader<&TBitmap::Monochrome>(),
                                pse::fieldWriter<&TBitmap::Monochrome>(), "Monochrome");
  bitmap.RegisterPropertyHelper(pse::fieldReader<&TBitmap::PixelFormat>(),
                                pse::fieldWriter<&TBitmap::PixelFormat>(), "PixelFormat");
  bitmap.RegisterPropertyHelper(pse::method<&TBitmap::TransparentColor>(),
                                pse::method<&TBitmap::SetTransparentColor>(), "TransparentColor");
  bitmap.RegisterPropertyHelper(pse::fieldReader<&TBitmap::TransparentMode>(),
                                pse::fieldWriter<&TBitmap::TransparentMode>(), "TransparentMode");

  pse::RuntimeClass& picture = rt.Add<TPicture, pse::TPersistent>("TPicture");
  // The getter can change the picture: when an icon or metafile is held, merely reading Bitmap
  // replaces it with an empty bitmap. Code that has to keep the graphic should read Graphic
  // instead.
  picture.RegisterPropertyHelper(pse::method<&TPicture::Bitmap>(), pse::method<&TPicture::SetBitmap>(),
                                 "Bitmap");
  picture.RegisterPropertyHelper(pse::method<&TPicture::Graphic>(), pse::method<&TPicture::SetGraphic>(),
                                 "Graphic");
  // Both read 0 while the picture holds no graphic, so a script can ask for the size without
  // checking Graphic first.
  picture.RegisterPropertyHelper(pse::method<&TPicture::Height>(), nullptr, "Height");
  picture.RegisterPropertyHelper(pse::method<&TPicture::Width>(), nullptr, "Width");
  picture.RegisterMethod(pse::method<&TPicture::LoadFromFile>(), "LoadFromFile");
  picture.RegisterMethod(pse::method<&TPicture::SaveToFile>(), "SaveToFile");
  // The template argument is spelled out because c.self carries no class that the wrapper could
  // deduce; it must name the class being registered, since the wrapper casts to it unchecked.
  picture.RegisterMethod(loadFromClipboardFormat<TPicture>, "LoadFromClipboardFormat");
  picture.RegisterMethod(saveToClipboardFormat<TPicture>, "SaveToClipboardFormat");
  picture.RegisterMethod(supportsClipboardFormat, "SupportsClipboardFormat");
  picture.RegisterMethod(graphicAssign, "Assign");
  bindEvent<&TPicture::OnChange>(picture, "OnChange");
  bindEvent<&TPicture::OnProgress>(picture, "OnProgress");

  // Names and parents only, matching the member-less declarations in SIRegister_Graphics2.
  // TSharedImage is entered before the two classes that name it as parent.
  rt.AddNamed("TMetafileCanvas", "TCanvas");
  rt.AddNamed("TSharedImage", "TObject");
  rt.AddNamed("TMetafileImage", "TSharedImage");
  rt.AddNamed("TIconImage", "TSharedImage");

  pse::RuntimeClass& metafile = rt.Add<TMetafile, TGraphic>("TMetafile");
  metafile.RegisterMethod(pse::method<&TMetafile::Clear>(), "Clear");
  metafile.RegisterMethod(pse::method<&TMetafile::HandleAllocated>(), "HandleAllocated");
  metafile.RegisterMethod(loadFromClipboardFormat<TMetafile>, "LoadFromClipboardFormat");
  metafile.RegisterMethod(saveToClipboardFormat<TMetafile>, "SaveToClipboardFormat");
  metafile.RegisterMethod(graphicAssign, "Assign");
  metafile.RegisterPropertyHelper(pse::method<&TMetafile::CreatedBy>(), nullptr, "CreatedBy");
  metafile.RegisterPropertyHelper(pse::method<&TMetafile::Description>(), nullptr, "Description");
  metafile.RegisterPropertyHelper(pse::fieldReader<&TMetafile::Enhanced>(),
                                  pse::fieldWriter<&TMetafile::Enhanced>(), "Enhanced");
  // MMWidth and MMHeight go through methods because they are converted from and to the pixel size,
  // while Enhanced and Inch are fields that only keep what is written.
  metafile.RegisterPropertyHelper(pse::method<&TMetafile::MMWidth>(), pse::method<&TMetafile::SetMMWidth>(),
                                  "MMWidth");
  metafile.RegisterPropertyHelper(pse::method<&TMetafile::MMHeight>(), pse::method<&TMetafile::SetMMHeight>(),
                                  "MMHeight");
  metafile.RegisterPropertyHelper(pse::fieldReader<&TMetafile::Inch>(), pse::fieldWriter<&TMetafile::Inch>(),
                                  "Inch");

  pse::RuntimeClass& icon = rt.Add<TIcon, TGraphic>("TIcon");
  icon.RegisterMethod(graphicAssign, "Assign");
  icon.RegisterMethod(pse::method<&TIcon::HandleAllocated>(), "HandleAllocated");
  // Bound although the clipboard takes no icons: a script that calls these gets EInvalidGraphic,
  // which it can catch.
  icon.RegisterMethod(loadFromClipboardFormat<TIcon>, "LoadFromClipboardFormat");
  icon.RegisterMethod(saveToClipboardFormat<TIcon>, "SaveToClipboardFormat");
}

}  // namespace

// Turns the colour of a form file into a number with the same table that gives scripts their
// constants, so a form and a script agree on every name.
scriptgui::TColor scriptgui::formColor(const forms::FormValue& v) {
  // Only an identifier is looked up; any other kind of value is left to formInt, so a colour
  // written as a number never reaches the table.
  if (v.kind != forms::FormValue::Kind::Identifier)
    return formInt(v);
  // A linear search that ignores case, as Pascal does for identifiers: clred finds clRed and
  // returns 255, and clBtnFace, 0x8000000F, comes back as -2147483633.
  for (const auto& [name, value] : kColours)
    if (QString::fromLatin1(name).compare(QString::fromStdString(v.text), Qt::CaseInsensitive) == 0)
      return static_cast<TColor>(value);
  // An unknown name gives the same 0 as clBlack, so the caller cannot tell the two apart.
  return 0;
}

const pse::Library& ScriptModuleGraphics() {
  // Built on the first call and kept in a function-local static, which C++ initialises once even
  // when several threads call. Nothing here deletes it, so the returned reference can be kept. The
  // empty list means that this library names no other as its base.
  static const pse::Library* lib = makeLibrary("GRAPHICS", {}, SIRegister_Graphics, RIRegister_Graphics);
  return *lib;
}

// Asking for this library also builds GRAPHICS: the call in the dependency list runs before
// makeLibrary does. The nullptr stands where the run-time function would be, because
// RIRegister_Graphics already binds the members of both; passing that function here too would
// register the classes a second time.
const pse::Library& ScriptModuleGraphics2() {
  static const pse::Library* lib =
      makeLibrary("GRAPHICS2", {&ScriptModuleGraphics()}, SIRegister_Graphics2, nullptr);
  return *lib;
}

}  // namespace hx
