#pragma once

// Forms from form files: the controls of the component tree created on a form with their properties, and the
// script forms that a script names as units (declared when it compiles, bound before every call).

#include <string>
#include <utility>
#include <vector>

#include "scripting/forms/formtext.h"
#include "scripting/gui/scriptforms.h"

namespace hx::scriptgui {

// Creates a component of a class that form files may name.
using FormClassFactory = pse::TComponent* (*)(pse::TComponent* owner);
// Adds a class to those form files may name (the window controls' library adds its own).
void RegisterFormClass(const std::string& className, FormClassFactory factory);

// An event property a form file names a handler for.
struct FormHandler {
  std::u16string component;  // empty: the form itself
  std::string event;         // upper case, "ONCLICK"
  std::string routine;
};

// Creates the tree's components on the form (the form owns them all, parents follow the nesting) and sets
// their properties; the handlers come back to be bound once the script runs. Throws FormTextError for a class
// no form file may name, and the component's error for a name that is no identifier or taken.
std::vector<FormHandler> BuildForm(TForm& form, const forms::FormObject& root);

// A form file read into a form (ScriptLoadVAV): caption, client size, the controls, scaled by the file's
// pixels per inch against the screen's. Returns the form's script name.
std::string LoadFormFile(TForm& form, const forms::FormFile& file, std::vector<FormHandler>& handlers);

}  // namespace hx::scriptgui

namespace hx {
class TGeoScript;
// Lets scripts use form files as units; called once at program start (with RegisterScriptGuiModules).
void RegisterScriptForms();
// The captions and hints of the component and of those it owns, through the script's catalogue of the domain
// (empty: its current one); the scripts' RetranslateComponent.
void RetranslateComponent(TGeoScript& script, pse::TComponent& component, const std::string& domain);
}  // namespace hx
