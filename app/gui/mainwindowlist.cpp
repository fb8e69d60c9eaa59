// The main window's part of what scripts ask of the working list, the filter set, the column set and the
// database (IMainWindow). The work is the list actions' own, called directly: a script usually runs while the
// window is busy, when the actions themselves refuse to start.

#include <stdexcept>
#include <string>

#include "app/gui/busyservice.h"
#include "app/gui/mainwindow.h"
#include "app/gui/smallforms.h"
#include "model/listfiles.h"

namespace hx {

void TMainForm::ListClear() {
  list_->DeleteListExecute();
}

void TMainForm::ListLoad() {
  list_->FillListExecute();
}

void TMainForm::ListLoadAdd() {
  list_->FillListAddExecute();
}

void TMainForm::ListLoadSub() {
  list_->FillListSubExecute();
}

void TMainForm::ListUpdateAll() {
  list_->RefreshListActionExecute();
}

void TMainForm::FilterLoadFile(const std::string& file) {
  GUIfilter.LoadFromFile(file);
}

void TMainForm::ListFileAdd(const std::string& file) {
  AddLoadList(*list_, file);
}

void TMainForm::ListFileSub(const std::string& file) {
  SubLoadList(*list_, file);
}

void TMainForm::ListSave(const std::string& file) {
  IntSaveSet(*list_, file);
}

void TMainForm::ListUpdateID(const std::string& code) {
  list_->UpdateGeoID(code);
}

void TMainForm::StopWork() {
  busy_->cancel();
}

void TMainForm::SelectDatabase(const std::string& name) {
  if (!DBopen(name))
    throw std::runtime_error("Cannot open the database " + name);
}

void TMainForm::RefreshHeaders() {
  UpdateColList();
  RebuildColumns();
  if (!ColDef.Filename().empty() && !ColDef.SaveToFile(ColDef.Filename()))
    throw std::runtime_error("Cannot write the column set " + ColDef.Filename());
}

}  // namespace hx
