/*
 * Turns a parsed form description into live controls and ties the result to a script. A class
 * table maps names to factories, and a builder walks the object tree, creates the components, sets
 * their properties and collects the event handlers by name. For scripts this runs in stages that
 * share the script's FormList: the load step builds the form and declares its globals to the
 * compiler, the check step compares the handler names with the compiled routines, and the bind
 * step points the globals and events at the running interpreter. The check needs a compiled
 * module, and the bind needs an interpreter that already holds the declared variables.
 */
#include "scripting/gui/formload.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <utility>

#include "core/util/delphifmt.h"
#include "core/util/i18n.h"
#include "scripting/engine/bytecode.h"
#include "scripting/engine/compiler.h"
#include "scripting/engine/exec.h"
#include "scripting/gui/controls.h"
#include "scripting/gui/htmlview.h"
#include "scripting/gui/menus.h"
#include "scripting/gui/wincontrols.h"
#include "scripting/host/geoscript.h"

namespace hx::scriptgui {

namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which
// bytes of UTF-8 text can be where char is signed.
std::string upper(std::string s) {
  for (char& c : s)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// One instance per class gives the table plain functions of a single signature; the new component
// is handed to its owner, and the builder keeps no ownership of its own.
template <class T>
pse::TComponent* make(pse::TComponent* owner) {
  return new T(owner);
}

// Keys are upper case and each lookup goes through upper(), so "TLabel" and "tlabel" find the same
// factory. The map is a local static, built on the first call, so a registration may come before
// any form is read.
std::map<std::string, FormClassFactory>& formClasses() {
  // Classes in columns: kept as written.
  // clang-format off
  static std::map<std::string, FormClassFactory> classes = {
      {"TLABEL", make<TLabel>},
      {"TEDIT", make<TEdit>},
      {"TMEMO", make<TMemo>},
      {"TBUTTON", make<TButton>},
      {"TCHECKBOX", make<TCheckBox>},
      {"TRADIOBUTTON", make<TRadioButton>},
      {"TLISTBOX", make<TListBox>},
      {"TCOMBOBOX", make<TComboBox>},
      {"TSCROLLBAR", make<TScrollBar>},
      {"TSCROLLBOX", make<TScrollBox>},
      {"TGROUPBOX", make<TGroupBox>},
      {"TRADIOGROUP", make<TRadioGroup>},
      {"TPANEL", make<TPanel>},
      {"TBITBTN", make<TBitBtn>},
      {"TSPEEDBUTTON", make<TSpeedButton>},
      {"TSHAPE", make<TShape>},
      {"TBEVEL", make<TBevel>},
      {"TIMAGE", make<TImage>},
      {"TPAINTBOX", make<TPaintBox>},
      {"TTIMER", make<TTimer>},
      {"TMAINMENU", make<TMainMenu>},
      {"TPOPUPMENU", make<TPopupMenu>},
      {"TMENUITEM", make<TMenuItem>},
      // The window controls and the HTML viewer the form designer places.
      {"TPAGECONTROL", make<TPageControl>},
      {"TTABSHEET", make<TTabSheet>},
      {"TTABCONTROL", make<TTabControl>},
      {"TPROGRESSBAR", make<TProgressBar>},
      {"TDATETIMEPICKER", make<TDateTimePicker>},
      {"TMONTHCALENDAR", make<TMonthCalendar>},
      {"THTMLVIEWER", make<THtmlViewer>},
  };
  // clang-format on
  return classes;
}

// A property of a component that is not a control.
bool setOtherProperty(pse::TComponent* c, const std::string& n, const forms::FormValue& v) {
  // Each class branch answers for its component at once: a name it does not know returns false
  // instead of trying the next class. The builder ignores the result, so such a property is passed
  // over without an error.
  if (auto* t = dynamic_cast<TTimer*>(c)) {
    if (n == "ENABLED")
      t->SetEnabled(formBool(v));
    else if (n == "INTERVAL")
      t->SetInterval(formInt(v));
    else
      return false;
    return true;
  }
  if (auto* m = dynamic_cast<TMenuItem*>(c)) {
    if (n == "CAPTION")
      m->SetCaption(formText(v));
    else if (n == "CHECKED")
      m->SetChecked(formBool(v));
    else if (n == "ENABLED")
      m->SetEnabled(formBool(v));
    else if (n == "VISIBLE")
      m->SetVisible(formBool(v));
    else if (n == "HINT")
      m->SetHint(formText(v));
    else if (n == "SHORTCUT")
      m->SetShortCut(formInt(v));
    else if (n == "AUTOCHECK")
      m->AutoCheck = formBool(v);
    else if (n == "RADIOITEM")
      m->RadioItem = formBool(v);
    else if (n == "GROUPINDEX")
      m->GroupIndex = formInt(v);
    else
      return false;
    return true;
  }
  if (auto* p = dynamic_cast<TPopupMenu*>(c)) {
    if (n == "AUTOPOPUP")
      p->AutoPopup = formBool(v);
    else
      return false;
    return true;
  }
  return false;
}

// State of one build. Handlers and references pile up while the tree is walked; references are
// settled by resolve() only after the walk, handlers are given back to the caller.
struct Builder {
  TForm& form;
  std::vector<FormHandler> handlers;
  // Properties naming a component that may come later in the text.
  struct Reference {
    pse::TComponent* component;
    std::string property;  // upper case
    std::string written;   // as the file has it, for the message
    std::u16string name;
  };
  std::vector<Reference> references;

  // The class is tested along with the name, so resolve() may use static_cast on the component.
  // The same name on another class, such as MENU on a button, is treated as an ordinary property.
  static bool isReference(pse::TComponent* c, const std::string& n) {
    return (n == "MENU" && dynamic_cast<TForm*>(c)) ||
           (n == "ACTIVEPAGE" && dynamic_cast<TPageControl*>(c)) ||
           (n == "POPUPMENU" && dynamic_cast<TControl*>(c));
  }

  // Sets a reference once every component exists; a name of no component of the right class is an error.
  void resolve(const Reference& r) {
    // A dynamic_cast of a null pointer gives null, so an unknown name and a component of the wrong
    // class both leave ok false and end in the same error below.
    pse::TComponent* named = form.FindComponent(r.name);
    bool ok = false;
    if (r.property == "MENU") {
      if (auto* menu = dynamic_cast<TMainMenu*>(named); (ok = menu != nullptr))
        static_cast<TForm*>(r.component)->SetMenu(menu);
    } else if (r.property == "ACTIVEPAGE") {
      if (auto* page = dynamic_cast<TTabSheet*>(named); (ok = page != nullptr))
        static_cast<TPageControl*>(r.component)->SetActivePage(page);
    } else if (auto* popup = dynamic_cast<TPopupMenu*>(named); (ok = popup != nullptr)) {
      static_cast<TControl*>(r.component)->SetPopupMenu(popup);
    }
    if (!ok)
      throw forms::FormTextError("Invalid property value: " + r.written + " " + pse::utf16ToUtf8(r.name));
  }

  // Sorts each property into one of four ways, the order of the tests being significant: event
  // handler, Tag, reference to another component, plain value. The component must already have its
  // name, since a handler is stored with it; for the form itself an empty name is stored.
  void properties(pse::TComponent* c, const forms::FormObject& o, bool isRoot) {
    for (const forms::FormProperty& p : o.properties) {
      std::string n = upper(p.name);
      // Both conditions count: a property that merely begins with "On" but holds something other
      // than an identifier goes on to the ordinary setters.
      if (n.starts_with("ON") && p.value.kind == forms::FormValue::Kind::Identifier) {
        handlers.push_back({isRoot ? std::u16string() : c->Name(), n, p.value.text});
        continue;
      }
      if (n == "TAG") {
        c->SetTag(formInt(p.value));
        continue;
      }
      // The named component may not have been created yet, so only the name is kept here, with the
      // spelling of the file for the error text.
      if (isReference(c, n)) {
        references.push_back({c, n, p.name, formText(p.value)});
        continue;
      }
      // Properties the controls do not model (fonts, colours of the platform, tab orders) are left out.
      if (auto* control = dynamic_cast<TControl*>(c))
        control->setFormProperty(n, p.value);
      else
        setOtherProperty(c, n, p.value);
    }
  }

  // Depth first: a component is created, named, attached to its parent, given its properties, and
  // only then are its own children built. An unknown class throws and ends the whole build.
  void children(pse::TComponent* parent, const forms::FormObject& o) {
    for (const forms::FormObject& child : o.children) {
      auto it = formClasses().find(upper(child.className));
      if (it == formClasses().end())
        throw forms::FormTextError("Class " + child.className + " not found");
      // The owner is the form at every depth, while the visual parent is set separately below.
      // Name lookups and the loops over form.Components() rely on this flat ownership to reach
      // nested controls.
      pse::TComponent* c = it->second(&form);
      if (!child.name.empty())
        c->SetName(pse::utf8ToUtf16(child.name));
      auto* sheet = dynamic_cast<TTabSheet*>(c);
      // Tested before the general control case because a sheet joins its page control through
      // SetPageControl, not SetParent. A sheet under any other parent falls through to the next
      // branch.
      if (auto* pages = dynamic_cast<TPageControl*>(parent); sheet && pages) {
        sheet->SetPageControl(pages);
      } else if (auto* control = dynamic_cast<TControl*>(c)) {
        if (auto* win = dynamic_cast<TWinControl*>(parent))
          control->SetParent(win);
      } else if (auto* item = dynamic_cast<TMenuItem*>(c)) {
        if (auto* menu = dynamic_cast<TMenu*>(parent))
          menu->Items()->Add(item);
        else if (auto* up = dynamic_cast<TMenuItem*>(parent))
          up->Add(item);
      }
      properties(c, child, false);
      children(c, child);
    }
  }
};

// While a file is read, controls are aligned as the platform does once it is loaded: by their places alone,
// not by the order their Align properties were read.
struct AlignHeld {
  // Tied to scope so that alignment is enabled again also when a FormTextError leaves the build;
  // the switch is static, not per form, so a missed release would not stay with the failed form.
  AlignHeld() { TWinControl::DisableAlign(); }
  ~AlignHeld() { TWinControl::EnableAlign(); }
  // A copy would run EnableAlign a second time for one DisableAlign.
  AlignHeld(const AlignHeld&) = delete;
  AlignHeld& operator=(const AlignHeld&) = delete;
};

}  // namespace

// A name already in the table, a built-in one included, gets the new factory.
void RegisterFormClass(const std::string& className, FormClassFactory factory) {
  formClasses()[upper(className)] = factory;
}

// The references come last because a form may name its menu, or a page control its active page,
// before that child appears in the text. An exception leaves the form with the components created
// so far.
std::vector<FormHandler> BuildForm(TForm& form, const forms::FormObject& root) {
  AlignHeld held;
  Builder b{form, {}, {}};
  b.properties(&form, root, true);
  b.children(&form, root);
  for (const Builder::Reference& r : b.references)
    b.resolve(r);
  // The move is written out because a member of a local object is not moved implicitly on return.
  return std::move(b.handlers);
}

// When the file is not accepted, just the caption and the client size are applied and handlers is
// left untouched.
std::string LoadFormFile(TForm& form, const forms::FormFile& file, std::vector<FormHandler>& handlers) {
  AlignHeld held;
  if (file.caption)
    form.SetCaption(pse::utf8ToUtf16(*file.caption));
  if (file.accepted) {
    handlers = BuildForm(form, file.root);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const int screenDpi = screen ? static_cast<int>(std::lround(screen->logicalDotsPerInch())) : 96;
    // A file without a dpi takes that of the screen, so nothing is scaled; 96 stands in when there
    // is no screen. With 120 in the file and 96 on the screen, a Left of 80 becomes 80 * 120 / 96
    // = 100.
    const int dpi = file.dpi.value_or(screenDpi);
    if (dpi != screenDpi && dpi > 0) {
      auto scale = [&](std::int32_t v) {
        return static_cast<std::int32_t>(std::lround(double(v) * dpi / screenDpi));
      };
      for (int i = 0; i < form.ComponentCount(); ++i)
        if (auto* c = dynamic_cast<TControl*>(form.Components(i)))
          c->SetBounds(scale(c->Left()), scale(c->Top()), scale(c->Width()), scale(c->Height()));
    }
  }
  // Set after the build, so these sizes replace whatever the root's properties did to the client
  // area; they are not scaled.
  form.SetClientWidth(file.width);
  form.SetClientHeight(file.height);
  return file.name;
}

}  // namespace hx::scriptgui

namespace hx {

namespace {

using namespace scriptgui;

// A form of a script's FormList with the handlers its file names.
struct ScriptForm {
  std::unique_ptr<TForm> form;
  std::vector<FormHandler> handlers;
  // The destructor body runs before the members are destroyed, so the form still exists while the
  // engine is told that it is going.
  ~ScriptForm() {
    if (form)
      pse::objectDestroyed(form.get());
  }
};

// The captions and hints of a component and of the components it owns through the script's catalogue of the
// domain (empty: the current one).
void translate(TGeoScript& script, pse::TComponent& root, const std::string& domain) {
  // The text now in the component is the lookup key. Empty text is returned early because gettext
  // answers an empty key with the header of the catalogue.
  auto tr = [&](const std::u16string& s) {
    if (s.empty())
      return s;
    const std::string text = pse::utf16ToUtf8(s);
    return pse::utf8ToUtf16(domain.empty() ? script.Trans.gettext(text)
                                           : script.Trans.dgettext(domain, text));
  };
  auto one = [&](pse::TComponent* c) {
    if (auto* control = dynamic_cast<TControl*>(c)) {
      control->SetCaption(tr(control->Caption()));
      control->SetHint(tr(control->Hint()));
    } else if (auto* item = dynamic_cast<TMenuItem*>(c)) {
      // A caption of "-" marks a separator line in a menu and must stay as it is.
      if (item->Caption() != u"-")
        item->SetCaption(tr(item->Caption()));
    }
  };
  one(&root);
  for (int i = 0; i < root.ComponentCount(); ++i)
    one(root.Components(i));
}

// Everything that can fail on a bad file happens inside the try, before the form enters FormList
// or a variable is declared. A failure therefore becomes a compile error, and the half-built form
// dies with the local entry.
bool loadScriptForm(TGeoScript& script, pse::Compiler& compiler, const std::string& fileName) {
  auto entry = std::make_shared<ScriptForm>();
  std::string name;
  try {
    const forms::FormFile file = forms::LoadFormFile(fileName);
    entry->form = std::make_unique<TForm>(nullptr);
    TForm& form = *entry->form;
    form.setHostHeld(true);
    static_cast<QDialog&>(form.widget()).setFont(QFont("Arial"));
    // Font.Name reads the name set, whatever family the system draws in its place (the widget has it).
    auto& font = *form.Font();
    // The callback is taken out for this one assignment, so the name is recorded without reaching
    // the widget, and is put back so that later font changes do.
    const std::function<void()> apply = std::exchange(font.nativeChange.f, nullptr);
    font.SetName(u"Arial");
    font.nativeChange.f = apply;
    // Defaults, given before the load because the properties of the file are applied after them.
    form.BorderStyle = 3;  // bsDialog
    form.Position = 6;     // poMainFormCenter
    name = LoadFormFile(form, file, entry->handlers);
    // The tag holds the form's own address as a number; coming after the load, it replaces a Tag
    // from the file.
    form.SetTag(static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(&form)));
  } catch (const std::exception& e) {
    compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0, fileName + ": " + e.what());
    return false;
  }
  TForm& form = *entry->form;
  script.FormList.push_back({name, entry});
  compiler.addGlobalVariable(name, "TForm");
  for (int i = 0; i < form.ComponentCount(); ++i) {
    pse::TComponent* c = form.Components(i);
    // A component OkButton on the form Main becomes the global Main_OkButton, typed by its class
    // name. Unnamed components get no variable.
    if (!c->Name().empty())
      compiler.addGlobalVariable(name + "_" + pse::utf16ToUtf8(c->Name()), c->ClassName());
  }
  translate(script, form, {});
  return true;
}

// The event property a handler of the file is for; nullptr when the component has no such event.
ScriptEvent* eventOf(TForm& form, const FormHandler& h) {
  // An empty component name stands for the form itself. A name that is not found gives null, fails
  // every cast below and ends as nullptr. Event names are compared in upper case, as the builder
  // stored them.
  pse::TComponent* c = h.component.empty() ? &form : form.FindComponent(h.component);
  if (auto* control = dynamic_cast<TControl*>(c))
    return control->event(h.event);
  if (auto* timer = dynamic_cast<TTimer*>(c))
    return h.event == "ONTIMER" ? &timer->OnTimer : nullptr;
  if (auto* item = dynamic_cast<TMenuItem*>(c))
    return h.event == "ONCLICK" ? &item->OnClick : nullptr;
  if (auto* popup = dynamic_cast<TPopupMenu*>(c))
    return h.event == "ONPOPUP" ? &popup->OnPopup : nullptr;
  return nullptr;
}

// For messages: "Main.OkButton.ONCLICK" for a component, "Main.ONSHOW" for the form itself.
std::string handlerName(const TGeoScript::TScriptFormEntry& entry, const FormHandler& h) {
  return entry.name + (h.component.empty() ? "" : "." + pse::utf16ToUtf8(h.component)) + "." + h.event;
}

// A handler the file names must be a routine of the script and an event of its component: the form would
// otherwise not do what its file says, without a word.
bool checkScriptForms(TGeoScript& script, pse::Compiler& compiler) {
  const pse::Module* code = compiler.compiledModule();
  // Just exported routines count, compared without regard to case. Without a compiled module no
  // name is a routine, so every handler that passes the event test is reported.
  auto isRoutine = [&](const std::string& name) {
    const std::string u = upper(name);
    return code && std::any_of(code->procs.begin(), code->procs.end(),
                               [&](const pse::ProcInfo& p) { return p.exported && upper(p.name) == u; });
  };
  bool ok = true;
  for (const TGeoScript::TScriptFormEntry& entry : script.FormList) {
    auto* sf = static_cast<ScriptForm*>(entry.form.get());
    // The loop goes on after an error so that one compile lists all bad handlers, each with a
    // single message: a missing event hides a missing routine.
    for (const FormHandler& h : sf->handlers) {
      std::string text;
      if (!eventOf(*sf->form, h))
        text = Format(_("Form %s: %s is no event of its component (handler %s)"),
                      {entry.name, handlerName(entry, h), h.routine});
      else if (!isRoutine(h.routine))
        text = Format(_("Form %s: the handler %s of %s is no routine of the script"),
                      {entry.name, h.routine, handlerName(entry, h)});
      if (!text.empty()) {
        compiler.addMessage(pse::CompilerMessage::Kind::Error, "", 0, 0, text);
        ok = false;
      }
    }
  }
  return ok;
}

// Needs script.Exec to be set, as it is dereferenced at once. The instances go in first, then the
// events of the same form.
void bindScriptForms(TGeoScript& script) {
  pse::Exec& exec = *script.Exec;
  for (const TGeoScript::TScriptFormEntry& entry : script.FormList) {
    auto* sf = static_cast<ScriptForm*>(entry.form.get());
    TForm& form = *sf->form;
    form.setExec(exec.weakSelf());
    exec.SetVarToInstance(entry.name, &form);
    for (int i = 0; i < form.ComponentCount(); ++i) {
      pse::TComponent* c = form.Components(i);
      // The designer's drawing surface is not the script's to touch.
      if (c->Name().empty() || pse::utf16ToUtf8(c->Name()) == "Surface")
        continue;
      // The name must be put together exactly as loadScriptForm declared it, or the variable would
      // not be found.
      exec.SetVarToInstance(entry.name + "_" + pse::utf16ToUtf8(c->Name()), c);
    }
    for (const FormHandler& h : sf->handlers) {
      // The compile checked both.
      ScriptEvent* ev = eventOf(form, h);
      const std::int32_t proc = exec.findProc(h.routine);
      if (!ev || proc < 0)
        continue;
      pse::Slot s{};
      // The slot carries the routine's index plus one, so the first routine, index 0, is passed as
      // 1.
      s.i = proc + 1;
      ev->method = pse::argMethod(exec, s);
      ev->exec = exec.weakSelf();
    }
  }
}

void closeScriptForms(pse::Exec& exec) {
  TForm::CloseFormsOf(exec);
}

}  // namespace

void RetranslateComponent(TGeoScript& script, pse::TComponent& component, const std::string& domain) {
  translate(script, component, domain);
}

// Fills the shared hook table through which the four steps above are reached; calling it again
// stores the same functions.
void RegisterScriptForms() {
  TScriptFormHooks& hooks = ScriptFormHooks();
  hooks.load = loadScriptForm;
  hooks.check = checkScriptForms;
  hooks.bind = bindScriptForms;
  hooks.close = closeScriptForms;
}

}  // namespace hx
