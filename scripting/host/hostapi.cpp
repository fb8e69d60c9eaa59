/*
 * Publishes the program's functions to its Pascal-style scripts. An entry pairs a Pascal
 * declaration with a small callback that reads its arguments from slots, typically calls a program
 * function or service, and writes the result back. The add functions group the entries by subject;
 * buildHost runs them over one library after naming the libraries it depends on, then freezes it.
 * HostLibrary and HostLibraryGCLive build their library on first use and return that same object
 * afterwards. DeclareHostVariables gives the compiler the names and types of the global variables.
 * Callbacks that concern the running script find it through script().
 */
#include <openssl/evp.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

#include "core/base/appstate.h"
#include "core/base/busy.h"
#include "core/base/clipboard.h"
#include "core/base/configrec.h"
#include "core/base/downloadservices.h"
#include "core/base/importservices.h"
#include "core/base/mainwindow.h"
#include "core/base/messages.h"
#include "core/base/pluginservices.h"
#include "core/base/windowmessages.h"
#include "core/coord/geodesy.h"
#include "core/coord/gpscoord.h"
#include "core/db/dbcountry.h"
#include "core/db/murmurhash2.h"
#include "core/db/sqlitewrap.h"
#include "core/db/squdf.h"
#include "core/env/files.h"
#include "core/env/process.h"
#include "core/env/registry.h"
#include "core/env/userio.h"
#include "core/geo/attrunit.h"
#include "core/geo/geo.h"
#include "core/geo/tags.h"
#include "core/net/http.h"
#include "core/net/netservices.h"
#include "core/util/codes.h"
#include "core/util/crypto.h"
#include "core/util/dates.h"
#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "core/util/numbers.h"
#include "core/util/regex.h"
#include "core/util/textutil.h"
#include "core/util/version.h"
#include "model/elevation.h"
#include "platform/volumes.h"
#include "scripting/engine/classes/classes.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/engine/library.h"
#include "scripting/engine/runtime.h"
#include "scripting/host/bindhelp.h"
#include "scripting/host/geoscript.h"
#include "scripting/host/programclasses.h"
#include "scripting/host/refpointmodule.h"
#include "scripting/host/scriptconsole.h"
#include "services/import/importunit.h"

namespace fs = std::filesystem;

namespace hx {
namespace {

using pse::Exec;
using pse::Slot;

// Arguments and results: string is UTF-16 in the script, UTF-8 here; AnsiString holds the bytes as they are.
std::string s(const Slot& v) {
  return pse::utf16ToUtf8(pse::str16(v));
}
// Takes an owned copy of the bytes, with no character conversion, so binary data and embedded zero
// bytes reach the called function unchanged. Use it for parameters declared as AnsiString and s()
// for those declared as string; the declaration decides, not the meaning of the text.
std::string a(const Slot& v) {
  return std::string(pse::str8(v));
}
// Writes to slot 0, which is the result slot of a function. In a procedure slot 0 holds the first
// argument, so this helper belongs only in callbacks whose declaration starts with "function".
void retS(Slot* f, const std::string& v) {
  pse::setStr16(f[0], pse::utf8ToUtf16(v));
}
// The byte counterpart of retS: the result must be declared AnsiString, because the bytes are
// stored without conversion to UTF-16.
void retA(Slot* f, const std::string& v) {
  pse::setStr8(f[0], v);
}

// The script whose call reached the host function.
TGeoScript& script(Exec& ex) {
  TGeoScript* sc = ScriptOf(ex);
  // Raising a script exception here lets the callers use the reference without a null test. A
  // routine that needs its script therefore fails with an error when the engine runs without a
  // host script attached.
  if (!sc)
    throw pse::ScriptException(pse::ErrorCode::erCustomError, "no script host");
  return *sc;
}

using Fn = pse::HostFn;

// Shows the slot rule the callbacks follow. In a function f[0] is the result and the arguments
// start at f[1]; in a procedure the arguments start at f[0]. The declaration text and the indices
// must agree, since the callback reads slots by number alone. The unary plus turns a lambda
// without captures into the plain function pointer that the library takes.
void addText(pse::Library& L) {
  L.addRoutine(
      "function UtfToAscii(const Value: Ansistring): string",
      +[](Exec&, Slot* f, void*) { retS(f, UtfToAscii(a(f[1]))); });
  L.addRoutine(
      "function UtfToGps(const Value: Ansistring): string",
      +[](Exec&, Slot* f, void*) { retS(f, UtfToGps(a(f[1]))); });
  L.addRoutine(
      "function UtfToAnsi(const Value: ansistring): string",
      +[](Exec&, Slot* f, void*) { retS(f, UtfToAnsi(a(f[1]))); });
  L.addRoutine(
      "function AnsiToOem(const Value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, AnsiToOem(s(f[1]))); });
  // Goes the opposite way to the conversions above: the argument is a script string and the result
  // is AnsiString, so the encoded bytes stay visible to the script and are not decoded again by
  // retS.
  L.addRoutine(
      "function AnsiToUtf(const Value: string): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, AnsiToUtf(s(f[1]))); });
  // Takes AnsiString because the question is about raw bytes. Read through s(), the text would
  // already have been converted and the answer would say nothing about the script's data.
  L.addRoutine(
      "function IsUtf(const Value: AnsiString): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = IsUtf(a(f[1])); });
  L.addRoutine(
      "function CData(Value: string): string", +[](Exec&, Slot* f, void*) { retS(f, encodecdata(s(f[1]))); });
  L.addRoutine(
      "function Rot13(Value: string): string", +[](Exec&, Slot* f, void*) { retS(f, Rot13String(s(f[1]))); });
  L.addRoutine(
      "function Reverse(Value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, ReverseString(s(f[1]))); });
}

void addFilesAndStrings(pse::Library& L) {
  // The bool returned by the copy is widened into the integer field of the slot, so the script
  // sees 1 for True and 0 for False. The other Boolean results here are stored in the same field.
  L.addRoutine(
      "function CopyFile(const OldName, NewName: string): Boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = FileCopy(s(f[1]), s(f[2])); });
  L.addRoutine(
      "procedure DeleteFiles(value: string)", +[](Exec&, Slot* f, void*) { DeleteFiles(s(f[0])); });
  // A TDateTime is a double and fits in one slot, read and written through the d field. It needs
  // neither loadExt nor the double-width indexing that Extended values need.
  L.addRoutine(
      "function UTCtoLocal(Value: TDateTime): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = UTCtoLocal(f[1].d); });
  L.addRoutine(
      "function LocalToUTC(Value: TDateTime): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = LocalToUTC(f[1].d); });
  L.addRoutine(
      "procedure Sleep(Value: integer)", +[](Exec&, Slot* f, void*) {
        // Zero and negative values return at once. A positive value is in milliseconds and blocks
        // the thread that runs the script for that time, so whatever else depends on that thread
        // waits too.
        if (f[0].i > 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(f[0].i));
      });
  L.addRoutine(
      "function ExpandEnvir(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, ExpandEnvir(s(f[1]))); });
  L.addRoutine(
      "function GetEnvir(name: string): string", +[](Exec&, Slot* f, void*) { retS(f, GetEnvir(s(f[1]))); });
  L.addRoutine(
      "function ReplaceString(Value, Search, Replace: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, ReplaceString(s(f[1]), s(f[2]), s(f[3]))); });
  // The two parameters use different readers on purpose: the contents are bytes and go to the file
  // without conversion, while the file name is script text and becomes UTF-8. FileToString mirrors
  // this, so binary contents survive a round trip.
  L.addRoutine(
      "procedure StringToFile(value: ansistring; filename: string)",
      +[](Exec&, Slot* f, void*) { StringToFile(a(f[0]), s(f[1])); });
  L.addRoutine(
      "function FileToString(filename: string): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, FileToString(s(f[1]))); });
}

void addDialogs(pse::Library& L) {
  L.addRoutine(
      "procedure ShowMessage(const Msg: string)", +[](Exec&, Slot* f, void*) { MyShowMessage(s(f[0])); });
  L.addRoutine(
      "procedure ShowLongMessage(const title, value: string)",
      +[](Exec&, Slot* f, void*) { ShowLongMessage(s(f[0]), s(f[1])); });
  // The input box is reached through the registered message service, unlike the neighbouring
  // dialogs, which call free functions. The service must therefore be registered before a script
  // can ask for input.
  L.addRoutine(
      "function InputBox(const ACaption, APrompt, ADefault: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, Service<IMessages>().InputBox(s(f[1]), s(f[2]), s(f[3]))); });
  L.addRoutine(
      "procedure ShowHTMLMessage(const title, value: string)",
      +[](Exec&, Slot* f, void*) { ShowHTMLMessage(s(f[0]), s(f[1])); });
  // As a procedure it has its title in f[0], the text in f[1], and width and height in f[2] and
  // f[3]. The slots hold wider integers, hence the narrowing casts.
  L.addRoutine(
      "procedure ShowHTMLMessageSize(const title, value: string; width, height: integer)",
      +[](Exec&, Slot* f, void*) {
        ShowHTMLMessageSize(s(f[0]), s(f[1]), static_cast<int>(f[2].i), static_cast<int>(f[3].i));
      });
  L.addRoutine(
      "function DecodeBase64(const Value: AnsiString): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, DecodeBase64(a(f[1]))); });
  L.addRoutine(
      "function EncodeBase64(const Value: AnsiString): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, EncodeBase64(a(f[1]))); });
  // The flags are passed as an unsigned bit set, so the script's signed integer is reinterpreted
  // rather than checked. The integer answer goes back to the script as it comes.
  L.addRoutine(
      "function MessBox(text, caption: string; flags: integer): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = MessBox(s(f[1]), s(f[2]), static_cast<unsigned>(f[3].i)); });
}

// The two HTML conversions work on script strings, while the entity routines work on AnsiString
// bytes in both directions. A script that passes a string to the latter relies on the engine's own
// conversion between the two types.
void addHtml(pse::Library& L) {
  L.addRoutine(
      "function HtmlImg2Link(const value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, HtmlImg2Link(s(f[1]))); });
  L.addRoutine(
      "function Html2Text(const value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, Html2Text(s(f[1]))); });
  L.addRoutine(
      "function HtmlEntityDecode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, HtmlEntityDecode(a(f[1]))); });
  L.addRoutine(
      "function HtmlEntityEncode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, HtmlEntityEncode(a(f[1]))); });
  L.addRoutine(
      "function XMLEntityDecode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, XMLEntityDecode(a(f[1]))); });
  L.addRoutine(
      "function XMLEntityEncode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, XMLEntityEncode(a(f[1]))); });
}

// An Extended passed by value, or returned, fills two slots, which shifts everything after it. In
// FormatCoordNum the result is f[0], x starts at f[1] and y at f[3]. When the result itself is
// Extended it takes f[0] and f[1], so the first argument starts at f[2]. A var parameter takes a
// single slot, whose ref points at the script's variable.
void addNumbers(pse::Library& L) {
  L.addRoutine(
      "function FormatCoordNum(x, y: extended): string",
      +[](Exec&, Slot* f, void*) { retS(f, FormatCoordNum(pse::loadExt(f + 1), pse::loadExt(f + 3))); });
  L.addRoutine(
      "function ParseWgsStr(const value: string; var x, y: extended): boolean", +[](Exec&, Slot* f, void*) {
        // The current values are loaded first because the parameters are var. If the parser leaves
        // x or y untouched, for example on text it rejects, the write-back below puts the old
        // value back instead of an arbitrary one.
        long double x = pse::loadExt(f[2].ref), y = pse::loadExt(f[3].ref);
        f[0].i = ParseWgsStr(s(f[1]), x, y);
        pse::storeExt(f[2].ref, x);
        pse::storeExt(f[3].ref, y);
      });
  L.addRoutine(
      "function PointDistanceEx(x1, y1, x2, y2: extended; var azimut: extended): extended",
      +[](Exec&, Slot* f, void*) {
        // The indices follow from the widths: the result takes slots 0 and 1, the four coordinates
        // start at 2, 4, 6 and 8, and the var azimut is the single slot 10. Adding or retyping a
        // parameter moves every index behind it.
        long double az = pse::loadExt(f[10].ref);
        const long double d = CoordDistance(pse::loadExt(f + 2), pse::loadExt(f + 4), pse::loadExt(f + 6),
                                            pse::loadExt(f + 8), az);
        pse::storeExt(f[10].ref, az);
        pse::storeExt(f, d);
      });
  // Input and output are AnsiString because compressed data is binary; a conversion to UTF-16 and
  // back could alter it. zDecompress expects the bytes in the same untouched form.
  L.addRoutine(
      "function zCompress(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, zCompress(a(f[1]))); });
  L.addRoutine(
      "function zDecompress(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, zDecompress(a(f[1]))); });
  // Declared again over the system library's routines of the same names: the host's declaration is the one
  // scripts were written against.
  L.addRoutine(
      "function FormatFloat(const Format: string; Value: Extended): string",
      +[](Exec&, Slot* f, void*) { retS(f, FormatFloat(s(f[1]), pse::loadExt(f + 2))); });
  L.addRoutine(
      "function Frac(const X: Extended): Extended", +[](Exec&, Slot* f, void*) {
        const long double v = pse::loadExt(f + 2);
        // Truncation goes towards zero, so the fraction keeps the sign of the number: 2.75 gives
        // 0.75 and -2.75 gives -0.75. Rounding down instead would turn the second result into
        // 0.25.
        pse::storeExt(f, v - std::trunc(v));
      });
  // The value is narrowed to double before formatting, so digits that only an Extended can hold do
  // not reach the text.
  L.addRoutine(
      "function fltostr(value: extended): string",
      +[](Exec&, Slot* f, void*) { retS(f, fltostr(static_cast<double>(pse::loadExt(f + 1)))); });
  // The string argument is in f[2], not f[1], because the Extended result occupies the first two
  // slots.
  L.addRoutine(
      "function strtofl(value: string): extended",
      +[](Exec&, Slot* f, void*) { pse::storeExt(f, strtofl(s(f[2]))); });
  L.addRoutine(
      "function IsvalidID(value: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = IsvalidID(s(f[1])); });
  L.addRoutine(
      "function IsvalidGC(value: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = IsvalidGC(s(f[1])); });
  L.addRoutine(
      "function IsvalidWM(value: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = IsvalidWM(s(f[1])); });
  // Despite the names, the integer form of the date is a string on the script side, both here and
  // in IntToDate. Changing either declaration to integer would also mean changing how its slot is
  // read or written.
  L.addRoutine(
      "function DateToInt(value: tdateTime): string",
      +[](Exec&, Slot* f, void*) { retS(f, geodate(f[1].d)); });
  L.addRoutine(
      "function IntToDate(value: String): TdateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = ReGeoDate4(s(f[1])); });
  L.addRoutine(
      "function IsGuid(value: string): boolean", +[](Exec&, Slot* f, void*) { f[0].i = IsGuid(s(f[1])); });
  L.addRoutine(
      "function MDtoHTML(value: string): string", +[](Exec&, Slot* f, void*) { retS(f, MDtoHTML(s(f[1]))); });
}

// The expression comes first and the text second throughout these routines. RegExSplit hands its
// parts back in one string, not in a list object. RegexReplace and RegexExtract are registered in
// addCoordsCountriesImport, so a change to the regex conventions has to be made in both places.
void addRegex(pse::Library& L) {
  L.addRoutine(
      "function RegexFind(const ARegExpr, AInputStr: String): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = RegexFind(s(f[1]), s(f[2])); });
  L.addRoutine(
      "function RegexQuote(const AStr : String): String",
      +[](Exec&, Slot* f, void*) { retS(f, RegexQuote(s(f[1]))); });
  L.addRoutine(
      "function RegExSplit (const expr, value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, RegExSplit(s(f[1]), s(f[2]))); });
  L.addRoutine(
      "function RegExSubstitute(const expr, value, template: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, RegExSubstitute(s(f[1]), s(f[2]), s(f[3]))); });
  // The order of the arguments matters: the version asked for comes first, the current one second.
  // Swapping them reverses the question.
  L.addRoutine(
      "function CompareVer(ValueAsk, ValueCur: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = CompareVer(s(f[1]), s(f[2])); });
}

// The host's own functions on the busy service and the running script.
void addBusyAndScript(pse::Library& L) {
  // Starting is a reset: it clears the busy service. The caption, kind, value and progress
  // routines then fill in the fresh display, so a script should call this one before them.
  L.addRoutine(
      "procedure GeoBusyStart", +[](Exec&, Slot*, void*) { Busy().BusyClear(); });
  L.addRoutine(
      "procedure GeoBusyCaption(value: string)", +[](Exec&, Slot* f, void*) { Busy().BusyCaption(s(f[0])); });
  L.addRoutine(
      "procedure GeoBusyKind(value: string)", +[](Exec&, Slot* f, void*) { Busy().BusyKind(s(f[0])); });
  L.addRoutine(
      "procedure GeoBusyValue(value: string)", +[](Exec&, Slot* f, void*) { Busy().BusyValue(s(f[0])); });
  L.addRoutine(
      "procedure GeoBusyProgress(value, max: integer)", +[](Exec&, Slot* f, void*) {
        Busy().BusyProgress(static_cast<int>(f[0].i), static_cast<int>(f[1].i));
      });
  // A long-running script polls this between steps. The routine only reports what TestBusy
  // answers; it does not stop the script, which has to act on the result itself.
  L.addRoutine(
      "function GeoBusyTest: boolean", +[](Exec&, Slot* f, void*) { f[0].i = Busy().TestBusy(); });
  L.addRoutine(
      "procedure GeoBusyRepaint", +[](Exec&, Slot*, void*) { Busy().BusyRepaint(); });
  L.addRoutine(
      "procedure GeoAbort", +[](Exec& ex, Slot*, void*) {
        TGeoScript& sc = script(ex);
        // The flag is set before the forms are closed, so code that runs during the closing
        // already sees that the script is being aborted. The routine then returns normally to the
        // script; it raises no exception of its own.
        sc.ScriptAbortFlag = true;
        // Closed, not freed: a handler of one of them may be running.
        if (ScriptFormHooks().close)
          ScriptFormHooks().close(ex);
      });
  L.addRoutine(
      "procedure GeoSetFilteredSearch(value: integer)", +[](Exec& ex, Slot* f, void*) {
        // Any positive value counts as on, and zero or a negative one as off, so the three places
        // updated below hold exactly 0 or 1. For example 5 is stored as 1 and -1 as 0.
        const int v = f[0].i > 0 ? 1 : 0;
        // The setting lives in three places that must agree: the shared host information, the main
        // window, and the running script's own variable. Without the last update the script would
        // go on reading the value from before its call.
        ScriptHostInfo().filteredSearch = v;
        MainWindow().SetFilteredSearch(v != 0);
        script(ex).SetIntegerVariable("Harlix_FilteredSearch", v);
      });
  L.addRoutine(
      "procedure ConsoleInfo(value: string)",
      +[](Exec& ex, Slot* f, void*) { script(ex).ConsoleInfo(s(f[0])); });
  L.addRoutine(
      "procedure ConsoleError(value: string)",
      +[](Exec& ex, Slot* f, void*) { script(ex).ConsoleError(s(f[0])); });
}

// The translation functions: the script's own instance, so each script translates through its own catalogue.
void addTranslation(pse::Library& L) {
  // The single underscore is the customary gettext shorthand, kept as the Pascal function name.
  // Like the other routines of this group it goes through script(), so without a host script it
  // raises an error rather than returning the text untranslated.
  L.addRoutine(
      "function _(const szMsgId: string): string",
      +[](Exec& ex, Slot* f, void*) { retS(f, script(ex).Trans.gettext(s(f[1]))); });
  L.addRoutine(
      "procedure textdomain(const szDomain: string)",
      +[](Exec& ex, Slot* f, void*) { script(ex).Trans.textdomain(s(f[0])); });
  L.addRoutine(
      "function getcurrenttextdomain: string",
      +[](Exec& ex, Slot* f, void*) { retS(f, script(ex).Trans.getcurrenttextdomain()); });
  L.addRoutine(
      "procedure bindtextdomain(const szDomain: string; const szDirectory: string)",
      +[](Exec& ex, Slot* f, void*) { script(ex).Trans.bindtextdomain(s(f[0]), s(f[1])); });
  L.addRoutine(
      "procedure UseLanguage(LanguageCode: string)",
      +[](Exec& ex, Slot* f, void*) { script(ex).Trans.UseLanguage(s(f[0])); });
  L.addRoutine(
      "function GetCurrentLanguage:string",
      +[](Exec& ex, Slot* f, void*) { retS(f, script(ex).Trans.GetCurrentLanguage()); });
  L.addRoutine(
      "function GetTranslatorNameAndEmail:string",
      +[](Exec& ex, Slot* f, void*) { retS(f, script(ex).Trans.GetTranslatorNameAndEmail()); });
}

// The file routines here that call std::filesystem directly use its error_code overloads, so a
// missing path or a refused access becomes False in the script rather than a C++ exception passing
// through the interpreter.
void addProcessesAndFiles(pse::Library& L) {
  L.addRoutine(
      "function RunExec(Value: string): integer", +[](Exec&, Slot* f, void*) { f[0].i = RunExec(s(f[1])); });
  L.addRoutine(
      "function RunExecNoWait(Value: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = RunExecNoWait(s(f[1])); });
  L.addRoutine(
      "procedure RunShell(Value: string)", +[](Exec&, Slot* f, void*) { RunShell(s(f[0])); });
  L.addRoutine(
      "function BrowseURL(const URL: string): boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = BrowseURL(s(f[1])); });
  L.addRoutine(
      "function RenameFile(const OldName, NewName: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        // An existing target file is replaced, as std::filesystem::rename does. A move between two
        // file systems is not turned into a copy; it sets the error code and the script gets
        // False.
        fs::rename(NativePath(s(f[1])), NativePath(s(f[2])), ec);
        f[0].i = !ec;
      });
  L.addRoutine(
      "function shCopyFile(const SourceFile, TargetFile: string): Boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = shFileCopy(s(f[1]), s(f[2])); });
  L.addRoutine(
      "function DeleteFile(const FileName: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        const fs::path p = NativePath(s(f[1]));
        // The test for a regular file comes first because fs::remove would also delete an empty
        // directory. A missing file gives False as well, since the test already fails for it.
        f[0].i = fs::is_regular_file(p, ec) && fs::remove(p, ec);
      });
  L.addRoutine(
      "function ClipboardReadText: string",
      +[](Exec&, Slot* f, void*) { retS(f, Service<IClipboard>().ReadText()); });
  L.addRoutine(
      "procedure ClipboardWriteText(Value: string)",
      +[](Exec&, Slot* f, void*) { Service<IClipboard>().WriteText(s(f[0])); });
  L.addRoutine(
      "function ClipboardHasText: Boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = Service<IClipboard>().HasText(); });
  L.addRoutine(
      "function FileExists(const FileName: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        // A directory of that name answers False; DirectoryExists is the routine for it. Errors
        // while looking at the path also end as False, so the script cannot tell a missing file
        // from an unreachable one.
        f[0].i = fs::is_regular_file(NativePath(s(f[1])), ec);
      });
  L.addRoutine(
      "function DirectoryExists(const Directory: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        f[0].i = fs::is_directory(NativePath(s(f[1])), ec);
      });
  L.addRoutine(
      "function GetFileSize(value: string):int64",
      +[](Exec&, Slot* f, void*) { f[0].i = GetFileSize(s(f[1])); });
  L.addRoutine(
      "function GetFileTime(value: string): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = GetFileTime(NativePath(s(f[1]))); });
  L.addRoutine(
      "function ForceDirectories(Dir: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        const fs::path p = NativePath(s(f[1]));
        fs::create_directories(p, ec);
        // The answer comes from looking at the directory afterwards, not from create_directories,
        // which returns false when nothing had to be created. A directory that already existed
        // therefore still gives True.
        f[0].i = fs::is_directory(p, ec);
      });
  L.addRoutine(
      "function DelTree(const Path: string): Boolean", +[](Exec&, Slot* f, void*) {
        std::error_code ec;
        const fs::path p = NativePath(s(f[1]));
        // The directory test keeps a path to a plain file from being deleted: it gives False and
        // the file stays. remove_all reports failure by returning the largest unsigned value, so
        // both that count and the error code must be good for True. After a failure part of the
        // tree may already be gone, since removal is not undone.
        f[0].i = fs::is_directory(p, ec) && fs::remove_all(p, ec) != static_cast<std::uintmax_t>(-1) && !ec;
      });
  L.addRoutine(
      "procedure FileList(dir: string; const value: TStrings)", +[](Exec& ex, Slot* f, void*) {
        // The names are gathered in a plain vector, and the script's TStrings object is resolved
        // and filled only in the last step. The list routines for countries and states follow the
        // same pattern, which keeps script classes out of the functions they call.
        std::vector<std::string> list;
        FileList(s(f[0]), list);
        hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[1]), list);
      });
  L.addRoutine(
      "procedure CopyTree(FromDir,ToDir:String)",
      +[](Exec&, Slot* f, void*) { CopyFiles(s(f[0]), s(f[1])); });
  // Unlike UTCtoLocal, the zone is named by the caller. The date is the single slot f[1] and the
  // zone text f[2].
  L.addRoutine(
      "function UTCtoTimezone(Value: TDateTime; Timezone: string): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = UTCtoTimezone(f[1].d, s(f[2])); });
  L.addRoutine(
      "function TimezoneToUTC(Value: TDateTime; Timezone: string): TDateTime",
      +[](Exec&, Slot* f, void*) { f[0].d = TimezoneToUTC(f[1].d, s(f[2])); });
  L.addRoutine(
      "function GetYourTimezone: TDateTime", +[](Exec&, Slot* f, void*) { f[0].d = GetYourTimezone(); });
  // x is the latitude, y the longitude; a missing tile is fetched.
  L.addRoutine(
      "function srtmElevation(x, y: extended; srtmpath: string): integer", +[](Exec&, Slot* f, void*) {
        // The called function wants the path first, so the order is changed here. The path is f[5]
        // because the result takes slot 0 and the two Extended coordinates take slots 1 to 4.
        f[0].i = srtmElevationDown(s(f[5]), pse::loadExt(f + 1), pse::loadExt(f + 3));
      });
  L.addRoutine(
      "function GetTimeZoneByCoord(x, y: extended): string",
      +[](Exec&, Slot* f, void*) { retS(f, GetTimeZoneByCoord(pse::loadExt(f + 1), pse::loadExt(f + 3))); });
}

void addNetwork(pse::Library& L) {
  L.addRoutine(
      "function HttpAskUA(const method, url, uploadtype, upload, UserAgent: string; var download: string): "
      "boolean",
      +[](Exec&, Slot* f, void*) {
        // The ref of a var string leads to the script's own slot. Its text is converted to a local
        // UTF-8 string, the request works on that copy, and the result is written back whether or
        // not the request succeeded.
        std::string d = s(*f[6].ref);
        f[0].i = HttpAskUA(s(f[1]), s(f[2]), s(f[3]), s(f[4]), s(f[5]), d);
        pse::setStr16(*f[6].ref, pse::utf8ToUtf16(d));
      });
  L.addRoutine(
      "function HttpAsk(const method, url, uploadtype, upload: string; var download: string): boolean",
      +[](Exec&, Slot* f, void*) {
        // With no user agent parameter the download variable moves from slot 6 to slot 5.
        // Otherwise the steps are those of HttpAskUA, and the two callbacks should stay alike.
        std::string d = s(*f[5].ref);
        f[0].i = HttpAsk(s(f[1]), s(f[2]), s(f[3]), s(f[4]), d);
        pse::setStr16(*f[5].ref, pse::utf8ToUtf16(d));
      });
  // The code and the headers are read from variables outside the call, not from anything tied to
  // one request. A script has to read them before it sends another request.
  L.addRoutine(
      "function HttpResultCode: integer", +[](Exec&, Slot* f, void*) { f[0].i = HttpCode; });
  L.addRoutine(
      "function HttpResultHeaders: string", +[](Exec&, Slot* f, void*) { retS(f, HttpHeaders); });
  L.addRoutine(
      "function FtpGetFile(const IP, Port, FileName, LocalFile, User, Pass: string): Boolean",
      +[](Exec&, Slot* f, void*) {
        // All six arguments are passed as text, the port included, so a script gives the port as a
        // string such as '21'. FtpPutFile uses the same order, with the remote name before the
        // local one in both directions.
        f[0].i = HXFtpGetFile(s(f[1]), s(f[2]), s(f[3]), s(f[4]), s(f[5]), s(f[6]));
      });
  L.addRoutine(
      "function FtpPutFile(const IP, Port, FileName, LocalFile, User, Pass: string): Boolean",
      +[](Exec&, Slot* f, void*) {
        f[0].i = HXFtpPutFile(s(f[1]), s(f[2]), s(f[3]), s(f[4]), s(f[5]), s(f[6]));
      });
  // The value and the answer are AnsiString, so datagram bytes are not converted, unlike the text
  // passed through HttpAsk. Target and port are AnsiString too and must be read with a().
  L.addRoutine(
      "function UDPAsk(target, port, value: AnsiString; timeout: integer): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, UDPAsk(a(f[1]), a(f[2]), a(f[3]), static_cast<int>(f[4].i))); });
}

void addCoordsCountriesImport(pse::Library& L) {
  L.addRoutine(
      "procedure SQLiteRegisterUDF(const value: TSQLiteDatabase)", +[](Exec& ex, Slot* f, void*) {
        // A nil database is ignored without an error. SQLite keeps its user functions per
        // connection, so a script that opens several databases has to call this for each one in
        // which its queries use them.
        if (auto* db = pse::argObject<TSQLiteDatabase>(ex, f[0]))
          RegisterUdf(db->DB());
      });
  L.addRoutine(
      "procedure PointProject(const Px,Py,Angle,Distance: extended; out Nx,Ny: extended)",
      +[](Exec&, Slot* f, void*) {
        // The targets are out parameters, so their old contents are not loaded, in contrast to the
        // var parameters of ParseWgsStr. They start at zero, which is what the script gets if the
        // projection sets nothing. The four Extended inputs fill slots 0 to 7, so the refs are 8
        // and 9.
        long double nx = 0, ny = 0;
        ProjectPoint(pse::loadExt(f), pse::loadExt(f + 2), pse::loadExt(f + 4), pse::loadExt(f + 6), nx, ny);
        pse::storeExt(f[8].ref, nx);
        pse::storeExt(f[9].ref, ny);
      });
  L.addRoutine(
      "function PointDistance(x1, y1, x2, y2: extended): extended", +[](Exec&, Slot* f, void*) {
        // Uses the form of CoordDistance without an azimuth. The Extended result fills slots 0 and
        // 1, which is why the first coordinate starts at f + 2.
        pse::storeExt(f, CoordDistance(pse::loadExt(f + 2), pse::loadExt(f + 4), pse::loadExt(f + 6),
                                       pse::loadExt(f + 8)));
      });
  L.addRoutine(
      "function PointAzimuth(x1, y1, x2, y2: extended): extended", +[](Exec&, Slot* f, void*) {
        // The azimuth is a by-product of the distance calculation, so the distance is computed and
        // dropped. Scripts that need both values save a calculation by calling PointDistanceEx.
        long double az = 0;
        CoordDistance(pse::loadExt(f + 2), pse::loadExt(f + 4), pse::loadExt(f + 6), pse::loadExt(f + 8), az);
        pse::storeExt(f, az);
      });
  L.addRoutine(
      "procedure WGStoUTM(lat, lon: extended; force33u: boolean; out northing, easting: extended; out zone: "
      "integer; "
      "out zonechar: char)",
      +[](Exec&, Slot* f, void*) {
        TUtmPos utm;
        // The flag comes first in the called function but third in the script's declaration. In
        // the slots it is f[4], after two Extended values, and any nonzero value counts as true.
        LLtoUTM(f[4].i != 0, pse::loadExt(f), pse::loadExt(f + 2), utm);
        pse::storeExt(f[5].ref, utm.northing);
        pse::storeExt(f[6].ref, utm.easting);
        f[7].ref->i = utm.zone;
        // The cast through unsigned char keeps the stored character code between 0 and 255. A
        // direct conversion of a signed char could put a negative code into the script's Char.
        f[8].ref->i = static_cast<unsigned char>(utm.band);
      });
  L.addRoutine(
      "procedure UTMtoWGS(northing, easting: extended; zone: integer; zonechar: char; out lat, lon: "
      "extended)",
      +[](Exec&, Slot* f, void*) {
        // The reverse of WGStoUTM: the struct is filled from northing, easting, zone and band, in
        // the order in which that routine returns them, so its results can be passed straight on.
        // Zone and band take one slot each, which puts the two out parameters at 6 and 7.
        TUtmPos utm;
        utm.northing = pse::loadExt(f);
        utm.easting = pse::loadExt(f + 2);
        utm.zone = static_cast<int>(f[4].i);
        utm.band = static_cast<char>(f[5].i);
        long double lat = 0, lon = 0;
        UTMtoLL(utm, lat, lon);
        pse::storeExt(f[6].ref, lat);
        pse::storeExt(f[7].ref, lon);
      });
  L.addRoutine(
      "procedure UTMtoTLR(northing, easting: extended; out north, east: string)", +[](Exec&, Slot* f, void*) {
        std::string n, e;
        UTMtoTLR(pse::loadExt(f), pse::loadExt(f + 2), n, e);
        // The out strings are assigned through their refs with setStr16 instead of retS, since
        // this is a procedure and slot 0 belongs to the northing argument.
        pse::setStr16(*f[4].ref, pse::utf8ToUtf16(n));
        pse::setStr16(*f[5].ref, pse::utf8ToUtf16(e));
      });
  L.addRoutine(
      "procedure GetCountryList(const list: TStrings)", +[](Exec& ex, Slot* f, void*) {
        std::vector<std::string> list;
        GetCountryList(list);
        hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[0]), list);
      });
  L.addRoutine(
      "procedure GetStateList(value: string; const list: TStrings)", +[](Exec& ex, Slot* f, void*) {
        std::vector<std::string> list;
        GetStateList(s(f[0]), list);
        hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[1]), list);
      });
  L.addRoutine(
      "procedure GetDBCountryList(const list: TStrings)", +[](Exec& ex, Slot* f, void*) {
        std::vector<std::string> list;
        GetDBCountryList(list);
        hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[0]), list);
      });
  L.addRoutine(
      "procedure GetDBStateList(value: string; const list: TStrings)", +[](Exec& ex, Slot* f, void*) {
        std::vector<std::string> list;
        GetDBStateList(s(f[0]), list);
        hxb::FillStrings(hxb::Obj<pse::TStrings>(ex, f[1]), list);
      });
  L.addRoutine(
      "function GetCountryID(value: string): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = GetCountryID(s(f[1])); });
  L.addRoutine(
      "function GetStateID(value: string): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = GetStateID(s(f[1])); });
  L.addRoutine(
      "function GetCountryName(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, GetCountryName(s(f[1]))); });
  L.addRoutine(
      "function GetCountryAbbr(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, GetCountryAbbr(s(f[1]))); });
  L.addRoutine(
      "function AttributeToIcon(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, AttributeToIcon(s(f[1]))); });
  L.addRoutine(
      "function AttributeIDToIcon(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, AttributeIDToIcon(s(f[1]))); });
  L.addRoutine(
      "function IconToAttributePQ(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, IconToAttributePQ(s(f[1]))); });
  L.addRoutine(
      "function IconToAttributeWEB(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, IconToAttributeWEB(s(f[1]))); });
  L.addRoutine(
      "function IconToAttributeID(value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, IconToAttributeID(s(f[1]))); });
  // The last argument chooses whether the replacement text is treated as a template with
  // substitutions or taken literally; any nonzero slot value means yes.
  L.addRoutine(
      "function RegexReplace(const ARegExpr, AInputStr, AReplaceStr: String; AUseSubstitution: boolean): "
      "String",
      +[](Exec&, Slot* f, void*) { retS(f, RegexReplace(s(f[1]), s(f[2]), s(f[3]), f[4].i != 0)); });
  L.addRoutine(
      "function RegexExtract(const ARegExpr, AInputStr: String): string",
      +[](Exec&, Slot* f, void*) { retS(f, RegexExtract(s(f[1]), s(f[2]))); });
  L.addRoutine(
      "procedure ImportFile(Value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().ImportFile(s(f[0])); });
  L.addRoutine(
      "procedure ImportDir(value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().ImportDir(s(f[0])); });
  // GeoImportFile and GeoImportDir make the same service calls as ImportFile and ImportDir above.
  // Both spellings are part of what scripts can call, so a change to one pair belongs in the other
  // as well.
  L.addRoutine(
      "procedure GeoImportFile(Value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().ImportFile(s(f[0])); });
  L.addRoutine(
      "procedure GeoImportDir(value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().ImportDir(s(f[0])); });
  // Begin and End are meant to bracket a series of imports. They take different routes: Begin is a
  // free function, while End goes through the import services.
  L.addRoutine(
      "procedure GeoImportBegin", +[](Exec&, Slot*, void*) { ImportInfoBegin(); });
  L.addRoutine(
      "procedure GeoImportEnd", +[](Exec&, Slot*, void*) { ImportServices().ImportInfoEnd(); });
  L.addRoutine(
      "procedure GeoImportPQ", +[](Exec&, Slot*, void*) {
        const fs::path dir = fs::path(DataDir()) / "pq";
        std::error_code ec;
        // Creating a directory that already exists is no error, so the call can be repeated before
        // every import. The error code is only there to keep a failure from throwing; the batch
        // import is started in either case.
        fs::create_directories(dir, ec);
        ImportServices().BatchGPXImport(dir.string());
      });
  L.addRoutine(
      "procedure GeoTagDelCategory(value: string)", +[](Exec&, Slot* f, void*) { DelTagCategory(s(f[0])); });
  // The hash runs over the bytes of the AnsiString, so the same text in another encoding gives
  // another value. The result is declared cardinal, so hashes above 2147483647 stay positive,
  // unlike those of Crc32.
  L.addRoutine(
      "function MurmurHash(const value: ansistring): cardinal",
      +[](Exec&, Slot* f, void*) { f[0].i = MurmurHash2(a(f[1])); });
  L.addRoutine(
      "function GcLiveLogin: boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = ImportServices().GcLiveLogin(); });
  L.addRoutine(
      "function GetTick: LongWord", +[](Exec&, Slot* f, void*) {
        // The steady clock has an unspecified starting point, so only the difference between two
        // ticks means anything. The cast keeps the low 32 bits, which wrap to 0 after 4294967296
        // milliseconds, about 49.7 days; a difference taken in 32-bit unsigned arithmetic remains
        // right across one wrap.
        f[0].i = static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                std::chrono::steady_clock::now().time_since_epoch())
                                                .count());
      });
}

// The package installer and the window's plugin lists, through the plugin services.
void addPackages(pse::Library& L) {
  using R = void (*)(Exec&, Slot*, void*);
  // A table replaces the repeated addRoutine calls, but the slot rule is unchanged. HarlixToolbar
  // is a function and reads the plugin from f[1], while GeoSetToolbar is a procedure and reads it
  // from f[0] with the new value in f[1].
  const std::vector<std::pair<const char*, R>> routines = {
      {"function GeoInstallScriptFile(const filename: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().InstallScriptFile(s(f[1]))); }},
      {"function GeoInstallScriptURL(const url: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().InstallScriptURL(s(f[1]))); }},
      {"function HarlixPackages: string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().Packages()); }},
      {"function HarlixPackageVersion(PackageMeta: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().PackageVersion(s(f[1]))); }},
      {"function HarlixPackagePreviousVersion(PackageMeta: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().PackagePreviousVersion(s(f[1]))); }},
      {"function HarlixPackageUpdateVersion(PackageMeta: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().PackageUpdateVersion(s(f[1]))); }},
      {"function GeoUpdatePackage(PackageMeta: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().UpdatePackage(s(f[1]))); }},
      {"function GeoUninstallPackage(PackageMeta: string): boolean",
       +[](Exec&, Slot* f, void*) { f[0].i = PluginServices().UninstallPackage(s(f[1])); }},
      {"function HarlixToolbar(plugin: string): boolean",
       +[](Exec&, Slot* f, void*) { f[0].i = PluginServices().Toolbar(s(f[1])); }},
      {"procedure GeoSetToolbar(plugin: string; value: boolean)",
       +[](Exec&, Slot* f, void*) { PluginServices().SetToolbar(s(f[0]), f[1].i != 0); }},
      {"function HarlixPopupMenu(plugin: string): boolean",
       +[](Exec&, Slot* f, void*) { f[0].i = PluginServices().PopupMenu(s(f[1])); }},
      {"procedure GeoSetPopupMenu(plugin: string; value: boolean)",
       +[](Exec&, Slot* f, void*) { PluginServices().SetPopupMenu(s(f[0]), f[1].i != 0); }},
      {"function HarlixPluginGroup(plugin: string): string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().PluginGroup(s(f[1]))); }},
      {"procedure GeoSetPluginGroup(plugin, value: string)",
       +[](Exec&, Slot* f, void*) { PluginServices().SetPluginGroup(s(f[0]), s(f[1])); }},
      {"function GeoListPluginGroups: string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().ListPluginGroups()); }},
      {"function HarlixDefaultGroup: string",
       +[](Exec&, Slot* f, void*) { retS(f, PluginServices().DefaultGroup()); }},
  };
  // The declarations are string literals and the callbacks plain function pointers, so both
  // outlive the vector, which is destroyed when this function returns.
  for (const auto& [decl, fn] : routines)
    L.addRoutine(decl, fn);
}

// The list routines: the main window's work, through IMainWindow.
void addMainWindow(pse::Library& L) {
  L.addRoutine(
      "procedure GeoDownImportPQ", +[](Exec&, Slot*, void*) { DownloadServices().DoDownPQimport(); });
  // Plugins and exports started by a script name it as their parent.
  L.addRoutine(
      "procedure GeoExport(exporter, filename: string)", +[](Exec& ex, Slot* f, void*) {
        PluginServices().Export(s(f[0]), s(f[1]), script(ex).scriptfullname);
      });
  L.addRoutine(
      "procedure GeoCallHXP(FileName: string)",
      +[](Exec& ex, Slot* f, void*) { PluginServices().CallHXP(s(f[0]), script(ex).scriptfullname); });
  L.addRoutine(
      "procedure GeoCallHXC(FileName: string; const geo: TGeo)", +[](Exec& ex, Slot* f, void*) {
        PluginServices().CallHXC(s(f[0]), script(ex).scriptfullname, pse::argObject<TGeo>(ex, f[1]));
      });
  L.addRoutine(
      "procedure GeoReloadPlugins", +[](Exec&, Slot*, void*) { PluginServices().ReloadPlugins(); });
  L.addRoutine(
      "procedure GeoListClear", +[](Exec&, Slot*, void*) { MainWindow().ListClear(); });
  L.addRoutine(
      "procedure GeoListLoad", +[](Exec&, Slot*, void*) { MainWindow().ListLoad(); });
  L.addRoutine(
      "procedure GeoListLoadAdd", +[](Exec&, Slot*, void*) { MainWindow().ListLoadAdd(); });
  L.addRoutine(
      "procedure GeoListLoadSub", +[](Exec&, Slot*, void*) { MainWindow().ListLoadSub(); });
  L.addRoutine(
      "procedure GeoFilterLoadFile(value: string)", +[](Exec&, Slot* f, void*) {
        MainWindow().FilterLoadFile(s(f[0]));
        // The main window's filter has just been replaced, so the lists derived from it are
        // refreshed in the same call. Without this step they would still show the filter that was
        // active before.
        RefreshFilterLists(MainWindow().MainFilterSet());
      });
  L.addRoutine(
      "procedure GeoListFileAdd(value: string)",
      +[](Exec&, Slot* f, void*) { MainWindow().ListFileAdd(s(f[0])); });
  L.addRoutine(
      "procedure GeoListFileSub(value: string)",
      +[](Exec&, Slot* f, void*) { MainWindow().ListFileSub(s(f[0])); });
  L.addRoutine(
      "procedure GeoListSave(value: string)", +[](Exec&, Slot* f, void*) { MainWindow().ListSave(s(f[0])); });
  L.addRoutine(
      "procedure GeoListUpdateID(value: string)",
      +[](Exec&, Slot* f, void*) { MainWindow().ListUpdateID(s(f[0])); });
  L.addRoutine(
      "procedure GeoListUpdateAll", +[](Exec&, Slot*, void*) { MainWindow().ListUpdateAll(); });
  L.addRoutine(
      "procedure GeoStopWork", +[](Exec&, Slot*, void*) { MainWindow().StopWork(); });
  L.addRoutine(
      "procedure GeoDBSelect(value: string)", +[](Exec& ex, Slot* f, void*) {
        // The database must be selected before the variables are registered again, otherwise the
        // script would be given the name of the database it has just left.
        MainWindow().SelectDatabase(s(f[0]));
        // The new database's name is the script's on its next line.
        ScriptVarsChanged() = true;
        script(ex).RegisterRunVariables();
      });
  L.addRoutine(
      "procedure GeoRefreshHeaders", +[](Exec&, Slot*, void*) { MainWindow().RefreshHeaders(); });
  // Adding and subtracting share one service call; the flag decides, with false to add and true to
  // subtract.
  L.addRoutine(
      "procedure GeoListByFileAdd(value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().MarkFile(s(f[0]), false); });
  L.addRoutine(
      "procedure GeoListByFileSub(value: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().MarkFile(s(f[0]), true); });
}

// The codec routines scripts know from the old network library, with its semantics.
std::string separateLeft(const std::string& value, const std::string& delimiter) {
  // An empty delimiter counts as not found. Without the test, find would report a match at
  // position 0 and the result would be empty instead of the whole value.
  const auto x = delimiter.empty() ? std::string::npos : value.find(delimiter);
  return x == std::string::npos ? value : value.substr(0, x);
}
std::string separateRight(const std::string& value, const std::string& delimiter) {
  const auto x = delimiter.empty() ? std::string::npos : value.find(delimiter);
  // When the delimiter is missing the whole value comes back, just as in separateLeft, so a caller
  // cannot tell the two cases apart from one result. With "a=b=c" and "=" the split is at the
  // first match: the left part is "a" and the right part "b=c".
  return x == std::string::npos ? value : value.substr(x + delimiter.size());
}
std::string fetchBin(std::string& value, const std::string& delimiter) {
  std::string r = separateLeft(value, delimiter);
  // Equality with the whole value means that no delimiter was found, because a left part cut at a
  // non-empty delimiter is always shorter. The rest then becomes empty, so a loop that fetches
  // until the value is empty comes to an end. For "a,b" the calls return "a", then "b", and leave
  // nothing.
  value = r == value ? std::string() : separateRight(value, delimiter);
  return r;
}
// Strips plain spaces only; tabs and line breaks stay. A text made up of spaces returns early,
// since there is no first character to cut from.
std::string trimSpaces(const std::string& v) {
  const auto b = v.find_first_not_of(' ');
  if (b == std::string::npos)
    return {};
  // The length counts both end positions. In " a b " the first kept index is 1 and the last is 3,
  // so three characters are taken: "a b".
  return v.substr(b, v.find_last_not_of(' ') - b + 1);
}
// Works byte by byte, so a UTF-8 character becomes one escape per byte: the bytes C3 BC give
// "%C3%BC". It is meant for a single part of an address, because separators such as slash,
// question mark and ampersand are escaped too.
std::string encodeUrlElement(std::string_view v) {
  static const char* const kHex = "0123456789ABCDEF";
  static const std::string_view kSpecial = "<>\"%{}|\\^[]`;/?:@=&#+";
  std::string out;
  for (unsigned char c : v) {
    // The loop variable is unsigned so that bytes from 0x80 up compare as large values and reach
    // the escape. The percent sign is itself in the list, so text that is already encoded is
    // encoded again: "%20" becomes "%2520".
    if (c <= 0x20 || c >= 0x7F || kSpecial.find(static_cast<char>(c)) != std::string_view::npos) {
      out += '%';
      // The high four bits come first and the low four second: a space is 0x20 and gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
// Returns the raw digest bytes, not hexadecimal text: 16 for MD5 and 20 for SHA-1. The length
// comes from OpenSSL rather than from a terminator, because a digest may contain zero bytes. The
// buffer has the size OpenSSL defines for its longest digest.
std::string digest(const EVP_MD* md, std::string_view v) {
  unsigned char buf[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(v.data(), v.size(), buf, &len, md, nullptr);
  return std::string(reinterpret_cast<const char*>(buf), len);
}

void addCodecs(pse::Library& L) {
  L.addRoutine(
      "function UtfToCharset(const value, charset: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, UtfToCharset(a(f[1]), a(f[2]))); });
  L.addRoutine(
      "function CharsetToUtf(const value, charset: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, CharsetToUtf(a(f[1]), a(f[2]))); });
  L.addRoutine(
      "function UnicodeBOM(const charset: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, UnicodeBOM(a(f[1]))); });
  L.addRoutine(
      "function HtmlEntityEncodeAll(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, HtmlEntityEncodeAll(a(f[1]))); });
  L.addRoutine(
      "function JSEntityDecode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, JSEntityDecode(a(f[1]))); });
  L.addRoutine(
      "function JSEntityEncode(const value: ansistring): ansistring",
      +[](Exec&, Slot* f, void*) { retA(f, JSEntityEncode(a(f[1]))); });
  L.addRoutine(
      "function QuoteStr(const Value: string; Quote: Char): string", +[](Exec&, Slot* f, void*) {
        // Works directly on UTF-16 units instead of going through s() and retS, so the quote can
        // be compared with the text unit by unit and no conversion is needed.
        const std::u16string q(1, static_cast<char16_t>(f[2].i));
        std::u16string r = q;
        for (char16_t c : pse::str16(f[1])) {
          r += c;
          // A quote inside the text is doubled, as Pascal and SQL literals require: with the
          // single quote, it's becomes 'it''s'. An empty text gives just the two enclosing quotes.
          if (c == q[0])
            r += c;
        }
        pse::setStr16(f[0], r + q);
      });
  L.addRoutine(
      "function EncodeUrlElement(const Value: AnsiString): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, encodeUrlElement(a(f[1]))); });
  L.addRoutine(
      "function Fetch(var Value: string; const Delimiter: string): string", +[](Exec&, Slot* f, void*) {
        std::string v = s(*f[1].ref);
        // Both the returned part and the remainder are trimmed here, which is the difference from
        // FetchBin. With " a ; b " and ";" the script gets "a" and its variable becomes "b";
        // FetchBin would return " a " and leave " b ".
        const std::string r = trimSpaces(fetchBin(v, s(f[2])));
        pse::setStr16(*f[1].ref, pse::utf8ToUtf16(trimSpaces(v)));
        retS(f, r);
      });
  L.addRoutine(
      "function FetchBin(var Value: string; const Delimiter: string): string", +[](Exec&, Slot* f, void*) {
        std::string v = s(*f[1].ref);
        const std::string r = fetchBin(v, s(f[2]));
        // The shortened value is written back to the script's variable, so the next call goes on
        // where this one stopped. The variable is consumed; a script that still needs the full
        // text must keep a copy.
        pse::setStr16(*f[1].ref, pse::utf8ToUtf16(v));
        retS(f, r);
      });
  L.addRoutine(
      "function SeparateLeft(const Value, Delimiter: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, separateLeft(s(f[1]), s(f[2]))); });
  L.addRoutine(
      "function SeparateRight(const Value, Delimiter: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, separateRight(s(f[1]), s(f[2]))); });
  L.addRoutine(
      "function StrToHex(const Value: Ansistring): string", +[](Exec&, Slot* f, void*) {
        // Lower-case digits, two per byte, in contrast to the upper-case digits of
        // encodeUrlElement. Scripts that compare the result with a stored hash depend on the case.
        static const char* const kHex = "0123456789abcdef";
        std::string out;
        for (unsigned char c : pse::str8(f[1])) {
          out += kHex[c >> 4];
          out += kHex[c & 15];
        }
        retS(f, out);
      });
  L.addRoutine(
      "function Crc32(const Value: AnsiString): Integer", +[](Exec&, Slot* f, void*) {
        const std::string_view v = pse::str8(f[1]);
        // The 32-bit checksum is reinterpreted as a signed Integer, so values with the top bit set
        // are negative in the script. The bytes of "123456789" give CBF43926 in hexadecimal, which
        // arrives as -873187034.
        f[0].i = static_cast<std::int32_t>(
            ::crc32(0L, reinterpret_cast<const Bytef*>(v.data()), static_cast<uInt>(v.size())));
      });
  // The result is the raw 16 bytes. For the familiar hexadecimal form a script passes it on to
  // StrToHex; SHA1 behaves the same way with 20 bytes.
  L.addRoutine(
      "function MD5(const Value: AnsiString): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, digest(EVP_md5(), pse::str8(f[1]))); });
  L.addRoutine(
      "function SHA1(const Value: AnsiString): AnsiString",
      +[](Exec&, Slot* f, void*) { retA(f, digest(EVP_sha1(), pse::str8(f[1]))); });
  // Window messages reach the program's own windows; a handle of no window of the program answers as Windows
  // does for a window that is not there (False, 0).
  L.addRoutine(
      "function PostMessage(hWnd: integer; Msg: integer; wParam: integer; lParam: integer): longbool",
      +[](Exec&, Slot* f, void*) {
        f[0].i = Service<IWindowMessages>().Post(f[1].i, static_cast<std::uint32_t>(f[2].i), f[3].i, f[4].i)
                     ? 1
                     : 0;
      });
  L.addRoutine(
      "function SendMessage(hWnd: integer; Msg: integer; wParam: integer; lParam: integer): integer",
      +[](Exec&, Slot* f, void*) {
        // The service returns an optional, and an empty one becomes 0, so a window that is not
        // there looks to the script like a window that answered 0. The answer is cut to 32 bits to
        // fit the declared integer.
        f[0].i =
            static_cast<std::int32_t>(Service<IWindowMessages>()
                                          .Send(f[1].i, static_cast<std::uint32_t>(f[2].i), f[3].i, f[4].i)
                                          .value_or(0));
      });
  // Drive letters name the mounted volumes (platform/volumes.h says how).
  L.addRoutine(
      "function DiskInDrive(Drive: Char): Boolean",
      +[](Exec&, Slot* f, void*) { f[0].i = DiskInDrive(static_cast<char32_t>(f[1].i)) ? 1 : 0; });
  L.addRoutine(
      "function GetDriveTypeStr(const Drive: Char): string",
      +[](Exec&, Slot* f, void*) { retS(f, GetDriveTypeStr(static_cast<char32_t>(f[1].i))); });
  L.addRoutine(
      "function DiskName(Drive: Char): string",
      +[](Exec&, Slot* f, void*) { retS(f, VolumeName(static_cast<char>(f[1].i))); });
}

void addChoosers(pse::Library& L) {
  L.addRoutine(
      "function SaveDlg(Title, InitialDir, Options, Filter: String; var Filename: String):Boolean",
      +[](Exec&, Slot* f, void*) {
        // The script's current file name is passed in, so the dialog function has it to start
        // from. The name is written back for either outcome, so the script should use the Boolean,
        // not a changed name, to see whether a file was chosen.
        std::string name = s(*f[5].ref);
        f[0].i = SaveDlg(s(f[1]), s(f[2]), s(f[3]), s(f[4]), name);
        pse::setStr16(*f[5].ref, pse::utf8ToUtf16(name));
      });
  L.addRoutine(
      "function OpenDlg(Title, InitialDir, Options, Filter: String; var Filename: String):Boolean",
      +[](Exec&, Slot* f, void*) {
        std::string name = s(*f[5].ref);
        f[0].i = OpenDlg(s(f[1]), s(f[2]), s(f[3]), s(f[4]), name);
        pse::setStr16(*f[5].ref, pse::utf8ToUtf16(name));
      });
  L.addRoutine(
      "function SelectDir(InitialDir, Caption: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, selectdir(s(f[1]), s(f[2]))); });
}

// The Geocaching API routines that every script has, whatever the API version setting (GCliveCall only
// answers that its API is retired).
void addGCLive(pse::Library& L) {
  // The response variable is left alone: the callback reads none of its arguments and sets only
  // the integer result.
  L.addRoutine(
      "function GCliveCall(DataFormat: integer; ApiFunction, ApiUrlParam, ApiData: string; "
      "var ApiResponse: string): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = ImportServices().GCliveCallDummy(); });
  L.addRoutine(
      "procedure GcLiveUpdateStatus(const ids: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().GcLiveUpdateStatus(s(f[0])); });
  // The older form with a boolean shares the service call of GcLiveUpdateListing2: lite becomes
  // mode 1, otherwise mode 0.
  L.addRoutine(
      "procedure GcLiveUpdateListing(const ids: string; lite: boolean)",
      +[](Exec&, Slot* f, void*) { ImportServices().GcLiveUpdateListing2(s(f[0]), f[1].i != 0 ? 1 : 0); });
  L.addRoutine(
      "procedure GcLiveUpdateListing2(const ids: string; mode: integer)", +[](Exec&, Slot* f, void*) {
        ImportServices().GcLiveUpdateListing2(s(f[0]), static_cast<int>(f[1].i));
      });
  L.addRoutine(
      "function GCLiveExistsGC(const value: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, ImportServices().GCLiveExistsGC(s(f[1]))); });
  L.addRoutine(
      "procedure GCLiveGetListing(const par: TGCLSearch)", +[](Exec& ex, Slot* f, void*) {
        // The record layout is looked up once and kept for later calls. The lookup needs the
        // finished host library, so it sits inside the callback: called while buildHost was still
        // running, HostLibrary would re-enter its own static initialisation. The name here must
        // match the declaration above, and 0 is the index of the parameter.
        static const pse::Type& type = hxb::ParamType(HostLibrary(), "GCLiveGetListing", 0);
        // The record is read starting at the first slot, since this is a procedure. Its fields are
        // fetched by name and type, so renaming or retyping a field in the script's TGCLSearch
        // means changing the matching line below.
        const hxb::RecordArg r(ex, type, f);
        TGCLSearch search;
        search.cx = r.Get<double>("cx");
        search.cy = r.Get<double>("cy");
        search.cr = r.Get<double>("cr");
        search.islite = r.Get<bool>("islite");
        search.cachetypes = r.Get<std::string>("cachetypes");
        search.cachesizes = r.Get<std::string>("cachesizes");
        search.available = r.Get<int>("available");
        search.archived = r.Get<int>("archived");
        search.pmo = r.Get<int>("pmo");
        search.ignorelist = r.Get<bool>("ignorelist");
        search.notfoundby = r.Get<std::string>("notfoundby");
        search.hiddenby = r.Get<std::string>("hiddenby");
        search.nothiddenby = r.Get<std::string>("nothiddenby");
        search.mode = r.Get<int>("mode");
        search.Country = r.Get<std::string>("Country");
        search.State = r.Get<std::string>("State");
        search.foundbyuser = r.Get<std::string>("foundbyuser");
        search.geocachename = r.Get<std::string>("geocachename");
        search.hasNote = r.Get<bool>("hasNote");
        search.hasCorrected = r.Get<bool>("hasCorrected");
        ImportServices().GCLiveGetListing(search);
      });
  L.addRoutine(
      "function GcLiveGetLogs(const id: string; numlogs: integer; stoponfound, refine: boolean): integer",
      +[](Exec&, Slot* f, void*) {
        f[0].i = ImportServices().GcLiveGetLogs(s(f[1]), static_cast<int>(f[2].i), f[3].i != 0, f[4].i != 0);
      });
  L.addRoutine(
      "function GCLiveGetUserLogs(value: string): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = ImportServices().GCLiveGetUserLogs(s(f[1])); });
  L.addRoutine(
      "function GCLiveUpdateUserLogs(value: string): integer",
      +[](Exec&, Slot* f, void*) { f[0].i = ImportServices().GCLiveUpdateUserLogs(s(f[1])); });
  L.addRoutine(
      "function GCLiveSelectBookmark: string",
      +[](Exec&, Slot* f, void*) { retS(f, ImportServices().GCLiveSelectBookmark()); });
  L.addRoutine(
      "function GCLiveGetBookmark(guid: string): string",
      +[](Exec&, Slot* f, void*) { retS(f, ImportServices().GCLiveGetBookmark(s(f[1]))); });
  L.addRoutine(
      "procedure GCLiveAddToBookmark(const ids: string; guid: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().GCLiveAddToBookmark(s(f[0]), s(f[1])); });
  L.addRoutine(
      "procedure GCLiveLoadBookmark(guid: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().GCLiveLoadBookmark(s(f[0])); });
  L.addRoutine(
      "procedure GCLiveImportBookmark(guid: string)",
      +[](Exec&, Slot* f, void*) { ImportServices().GCLiveImportBookmark(s(f[0])); });
}

// Runs once, from HostLibrary. A new add function has no effect until it is called from here.
pse::Library* buildHost() {
  auto* L = new pse::Library("HARLIX");
  // The dependencies are named before any routine is added, because the declarations mention types
  // that those libraries define.
  L->dependsOn(pse::systemLibrary());
  // Host routines name the program's classes.
  L->dependsOn(ScriptModuleSQLiteWrap());
  L->dependsOn(ScriptModuleGeo());
  L->dependsOn(ScriptModuleGclivedef());
  addText(*L);
  addFilesAndStrings(*L);
  addDialogs(*L);
  addHtml(*L);
  addNumbers(*L);
  addRegex(*L);
  addProcessesAndFiles(*L);
  addNetwork(*L);
  addCoordsCountriesImport(*L);
  addCodecs(*L);
  addChoosers(*L);
  addMainWindow(*L);
  addPackages(*L);
  addBusyAndScript(*L);
  addGCLive(*L);
  addTranslation(*L);
  AddRefPointRoutines(*L);
  // Comes after the last group of routines: the library is complete from here on and is handed out
  // as const.
  L->freeze();
  return L;
}

}  // namespace

// The static local makes the first call build the library, and C++ lets only one thread do that
// while others wait. The object is not deleted here, so the reference can be kept for the life of
// the process.
const pse::Library& HostLibrary() {
  static const pse::Library* lib = buildHost();
  return *lib;
}

// A separate library for the REST routines, so it can be supplied independently of HostLibrary.
// Its declarations use only basic types, hence the system library is its single dependency.
const pse::Library& HostLibraryGCLive() {
  static const pse::Library* lib = [] {
    auto* L = new pse::Library("HARLIX_GCLIVE");
    L->dependsOn(pse::systemLibrary());
    L->addRoutine(
        "function GCliveRest(ApiMethod, ApiUri, ApiData, ApiDataMime: string; var ApiResponse: string): "
        "integer",
        +[](Exec&, Slot* f, void*) {
          std::string r = s(*f[5].ref);
          // The service takes the response before the MIME type, while the script declares the
          // MIME type before the response, so the last two arguments change places here. The
          // response is a var parameter: its old text goes in, and whatever the service leaves is
          // written back.
          f[0].i = ImportServices().GCliveRest(s(f[1]), s(f[2]), s(f[3]), r, s(f[4]));
          pse::setStr16(*f[5].ref, pse::utf8ToUtf16(r));
        });
    L->addRoutine(
        "function GCliveRestPaged(ApiMethod, ApiUri, ApiData, ApiDataMime: string; PageSize: integer; "
        "var ApiResponse: string): integer",
        +[](Exec&, Slot* f, void*) {
          // Unlike GCliveRest, the response starts empty, so text left in the script's variable is
          // not mixed into the pages. PageSize takes slot 5 and moves the response to slot 6.
          std::string r;
          f[0].i = ImportServices().GCliveRestPaged(s(f[1]), s(f[2]), s(f[3]), s(f[4]),
                                                    static_cast<int>(f[5].i), r);
          pse::setStr16(*f[6].ref, pse::utf8ToUtf16(r));
        });
    L->addRoutine(
        "function ZUZImportCachePaged(const value: string): integer",
        +[](Exec&, Slot* f, void*) { f[0].i = ImportServices().ZUZImportCachePaged(s(f[1])); });
    L->freeze();
    return L;
  }();
  return *lib;
}

// Only declares names and types for the compiler; no value is set here. A variable used by
// compiled scripts needs its entry here as well as code that supplies its value at run time.
void DeclareHostVariables(pse::Compiler& c) {
  // A row is the name followed by the Pascal type. The type must fit the way the value is set:
  // Harlix_FilteredSearch is an integer because GeoSetFilteredSearch stores it with
  // SetIntegerVariable. The reference coordinates Harlix_RefX and Harlix_RefY are strings, so a
  // script has to convert them before calculating.
  static const char* const kVars[][2] = {
      {"Harlix_Version", "string"},
      {"Harlix_DataDir", "string"},
      {"Harlix_LocalDataDir", "string"},
      {"Harlix_CommonDataDir", "string"},
      {"Harlix_ScriptDir", "string"},
      {"Harlix_ProgPath", "string"},
      {"Harlix_HWND", "integer"},
      {"Harlix_MaxCount", "integer"},
      {"Harlix_ScriptName", "string"},
      {"Harlix_ScriptFullName", "string"},
      {"Harlix_ScriptFullPath", "string"},
      {"Harlix_ScriptParent", "string"},
      {"Harlix_RefName", "string"},
      {"Harlix_RefX", "string"},
      {"Harlix_RefY", "string"},
      {"Harlix_Owner", "string"},
      {"Harlix_Owners", "string"},
      {"Harlix_OwnerPremium", "Boolean"},
      {"Harlix_HttpReferer", "string"},
      {"Harlix_HttpTotalCount", "integer"},
      {"Harlix_HttpRateReset", "integer"},
      {"Harlix_DBName", "string"},
      {"Harlix_ProxyHost", "string"},
      {"Harlix_ProxyPort", "string"},
      {"Harlix_ProxyUser", "string"},
      {"Harlix_ProxyPass", "string"},
      {"Harlix_SilentInstall", "boolean"},
      {"Harlix_HttpPort", "integer"},
      {"Harlix_FilteredSearch", "integer"},
      {"Harlix_VisData", "string"},
      {"Harlix_VisKind", "string"},
      {"Harlix_VisCategory", "string"},
      {"Harlix_VisID", "string"},
      {"Harlix_VisID2", "string"},
      {"Harlix_VisBGColor", "integer"},
      {"CRLF", "string"},
      {"sLineBreak", "string"},
      // Pointer variables: they follow the host field that holds the object (RegisterPointerVariables).
      {"Harlix_DB", "TSQLiteDatabase"},
      {"Harlix_VisColumn", "TColRec"},
      {"Harlix_Columns", "TColList"},
      {"GC", "TGeo"},
      {"Harlix_GUIfilter", "TGeoFilter"},
  };
  // The class names in the last rows must already be known to the compiler at this point, so the
  // libraries that define them have to be available before this function is called.
  for (const auto& v : kVars)
    c.addGlobalVariable(v[0], v[1]);
}

}  // namespace hx
