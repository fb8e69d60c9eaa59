#include "app/gui/filter/filtergui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <string>
#include <utility>
#include <vector>

#include "app/gui/filter/filterdlg.h"
#include "app/gui/points/pointforms.h"
#include "core/base/configrec.h"
#include "core/db/geodb.h"
#include "core/geo/vocabulary.h"
#include "core/util/delphifmt.h"
#include "core/util/numbers.h"
#include "gui/guiutil.h"
#include "model/geofilter.h"

namespace hx {

namespace {

// The tri-state criteria: the box's name and the set's field.
struct TriField {
  const char* name;
  int (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(int);
};
#define HX_TRI(Name) \
  { #Name, &TGeoFilter::Name, &TGeoFilter::Set##Name }
const TriField kTris[] = {
    HX_TRI(Archived),       HX_TRI(Disabled),    HX_TRI(IsFound),       HX_TRI(Own),
    HX_TRI(HaveListing),    HX_TRI(HaveComment), HX_TRI(HaveAttach),    HX_TRI(InCountry),
    HX_TRI(InCountryState), HX_TRI(EmptyCoord),  HX_TRI(Distance),      HX_TRI(Created),
    HX_TRI(Updated),        HX_TRI(LastFound),   HX_TRI(Found),         HX_TRI(DCreated),
    HX_TRI(DUpdated),       HX_TRI(DLastFound),  HX_TRI(DFound),        HX_TRI(HaveWaypoint),
    HX_TRI(HaveFinal),      HX_TRI(WptImported), HX_TRI(WptEmptyCoord), HX_TRI(WImported),
    HX_TRI(WEmptyCoord),    HX_TRI(WUpdated),    HX_TRI(WDUpdated),     HX_TRI(InPoly),
    HX_TRI(InRoute),        HX_TRI(InPoints),
};
#undef HX_TRI

struct DateField {
  const char* name;
  TDateTime (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(TDateTime);
};
const DateField kDates[] = {
    {"Created", &TGeoFilter::CreatedDate, &TGeoFilter::SetCreatedDate},
    {"Updated", &TGeoFilter::UpdatedDate, &TGeoFilter::SetUpdatedDate},
    {"LastFound", &TGeoFilter::LastFoundDate, &TGeoFilter::SetLastFoundDate},
    {"Found", &TGeoFilter::FoundDate, &TGeoFilter::SetFoundDate},
    {"WUpdated", &TGeoFilter::WUpdatedDate, &TGeoFilter::SetWUpdatedDate},
};

struct DaysField {
  const char* name;
  int (TGeoFilter::*get)() const;
  void (TGeoFilter::*set)(int);
};
const DaysField kDays[] = {
    {"DCreated", &TGeoFilter::DCreatedDays, &TGeoFilter::SetDCreatedDays},
    {"DUpdated", &TGeoFilter::DUpdatedDays, &TGeoFilter::SetDUpdatedDays},
    {"DLastFound", &TGeoFilter::DLastFoundDays, &TGeoFilter::SetDLastFoundDays},
    {"DFound", &TGeoFilter::DFoundDays, &TGeoFilter::SetDFoundDays},
    {"WDUpdated", &TGeoFilter::WDUpdatedDays, &TGeoFilter::SetWDUpdatedDays},
};

Qt::CheckState stateOf(int value) {
  return value == 0 ? Qt::Unchecked : value == 1 ? Qt::Checked : Qt::PartiallyChecked;
}

int valueOf(const QCheckBox* box) {
  switch (box->checkState()) {
    case Qt::Unchecked:
      return 0;
    case Qt::Checked:
      return 1;
    case Qt::PartiallyChecked:
      break;
  }
  return 2;
}

// Refills a check list, every item in state.
void fill(QListWidget* list, const std::vector<std::string>& items, Qt::CheckState state) {
  list->clear();
  for (const std::string& s : items) {
    auto* it = new QListWidgetItem(qs(s), list);
    it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
    it->setCheckState(state);
  }
}

// Gives the equal items of the names the state. A name the list lacks (a type the open database does not
// hold) is added with it, so that the set comes back whole.
void mark(QListWidget* list, const std::vector<std::string>& names, Qt::CheckState state) {
  for (const std::string& n : names) {
    const QList<QListWidgetItem*> found = list->findItems(qs(n), Qt::MatchExactly);
    if (found.isEmpty()) {
      auto* it = new QListWidgetItem(qs(n), list);
      it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
      it->setCheckState(state);
    }
    for (QListWidgetItem* it : found)
      it->setCheckState(state);
  }
}

std::vector<std::string> itemsIn(const QListWidget* list, Qt::CheckState state) {
  std::vector<std::string> out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->checkState() == state)
      out.push_back(ss(list->item(i)->text()));
  return out;
}

template <typename Get>
std::vector<std::string> vocabulary(Get get, std::vector<std::string> fallback = {}) {
  if (!CacheDB)
    return fallback;
  std::vector<std::string> v;
  get(v);
  return v;
}

std::string distanceText(double km) {
  return FormatFloat("0.000", LenToGUI(km, ConfigRec().metricsystem));
}

double distanceOf(const QLineEdit* edit) {
  return GUIToLen(strtofl(ss(edit->text())), ConfigRec().metricsystem);
}

void setTags(QTableWidget* grid, const std::vector<std::string>& lines) {
  grid->setRowCount(0);
  for (const std::string& l : lines) {
    const size_t eq = l.find('=');
    const int r = grid->rowCount();
    grid->insertRow(r);
    grid->setItem(r, 0, new QTableWidgetItem(qs(l.substr(0, eq))));
    grid->setItem(r, 1, new QTableWidgetItem(qs(eq == std::string::npos ? std::string() : l.substr(eq + 1))));
  }
}

std::vector<std::string> tagsOf(const QTableWidget* grid) {
  std::vector<std::string> out;
  for (int r = 0; r < grid->rowCount(); ++r) {
    auto text = [&](int c) { return grid->item(r, c) ? ss(grid->item(r, c)->text()) : std::string(); };
    out.push_back(text(0) + "=" + text(1));
  }
  return out;
}

}  // namespace

void SaveToGUI(TGeoFilter& f, TFilterDlg& d) {
  for (const TriField& t : kTris)
    d.tri(t.name)->setCheckState(stateOf((f.*t.get)()));
  d.WPolyCoord->setChecked(f.WPolyCoord());
  d.PolygonTab->Corrected->setChecked(f.PolyCorrected());
  d.RouteTab->Corrected->setChecked(f.RouteCorrected());
  d.PointsTab->Corrected->setChecked(f.PointsCorrected());

  const int family = f.FamilyIndex();
  d.Family[family >= 1 && family <= 4 ? family : 0]->setChecked(true);
  d.FamilyPrefix->setText(qs(f.FamilyPrefix()));

  fill(d.TypeList, vocabulary(GetCacheTypes), Qt::Unchecked);
  d.TypeBox->setCheckState(stateOf(f.TypeKind()));
  UpdateTypeCheck(d.TypeBox);
  mark(d.TypeList, f.TypeNames().Strings(), Qt::Checked);

  for (const DateField& t : kDates)
    d.dates.at(t.name)->setDate(DateOf((f.*t.get)()));
  for (const DaysField& t : kDays)
    d.days.at(t.name)->setValue((f.*t.get)());

  fill(d.ContainerList, vocabulary(GetCacheSizes, DefaultCacheSizes()), Qt::Unchecked);
  std::vector<std::string> grades;
  GetGradeValues(grades);
  fill(d.TerrainList, grades, Qt::Unchecked);
  fill(d.DifficultyList, grades, Qt::Unchecked);
  mark(d.ContainerList, f.Container().Strings(), Qt::Checked);
  mark(d.TerrainList, f.Terrain().Strings(), Qt::Checked);
  mark(d.DifficultyList, f.Difficulty().Strings(), Qt::Checked);

  d.DistanceValue->setText(qs(distanceText(f.DistanceValue())));
  d.DistanceUnit->setText(qs(LenToStr(ConfigRec().metricsystem)));
  d.CountryBox->clear();
  d.CountryBox->setEditText(qs(f.Country()));
  d.StateBox->clear();
  d.StateBox->setEditText(qs(f.CountryState()));

  const int handling = f.WaypointHandling();
  d.Handling[handling >= 0 && handling <= 2 ? handling : 0]->setChecked(true);
  std::vector<std::string> wptTypes;
  GetWptTypes(wptTypes);
  fill(d.WIgnoreList, wptTypes, Qt::Checked);
  mark(d.WIgnoreList, f.WIgnoreNames().Strings(), Qt::Unchecked);

  fill(d.WptList, wptTypes, Qt::Unchecked);
  d.WptBox->setCheckState(stateOf(f.WptKind()));
  UpdateTypeCheck(d.WptBox);
  mark(d.WptList, f.WptNames().Strings(), Qt::Checked);

  d.PolygonTab->SetSelected(f.PolyName());
  d.RouteTab->SetSelected(f.RouteName());
  d.PointsTab->SetSelected(f.PointsName());
  d.RouteTab->DistanceEdit->setText(qs(distanceText(f.RouteDistance())));
  d.PointsTab->DistanceEdit->setText(qs(distanceText(f.PointsDistance())));
  for (TShapeTab* t : {d.RouteTab, d.PointsTab})
    t->UnitLabel->setText(qs(LenToStr(ConfigRec().metricsystem)));

  setTags(d.TagHaveGrid, f.TagHave());
  setTags(d.TagNotHaveGrid, f.TagNotHave());
  d.UpdateByWp();
}

void LoadFromGUI(TGeoFilter& f, TFilterDlg& d) {
  for (const TriField& t : kTris)
    (f.*t.set)(valueOf(d.tri(t.name)));
  f.SetWPolyCoord(d.WPolyCoord->isChecked());
  f.SetPolyCorrected(d.PolygonTab->Corrected->isChecked());
  f.SetRouteCorrected(d.RouteTab->Corrected->isChecked());
  f.SetPointsCorrected(d.PointsTab->Corrected->isChecked());

  int family = 0;
  for (int i = 1; i <= 4; ++i)
    if (d.Family[i]->isChecked())
      family = i;
  f.SetFamilyIndex(family);
  f.SetFamilyPrefix(ss(d.FamilyPrefix->text()));

  f.SetTypeKind(valueOf(d.TypeBox));
  f.TypeNames().Assign(itemsIn(d.TypeList, Qt::Checked));
  for (const DateField& t : kDates)
    (f.*t.set)(DateValue(d.dates.at(t.name)->date()));
  for (const DaysField& t : kDays)
    (f.*t.set)(d.days.at(t.name)->value());
  f.Container().Assign(itemsIn(d.ContainerList, Qt::Checked));
  f.Terrain().Assign(itemsIn(d.TerrainList, Qt::Checked));
  f.Difficulty().Assign(itemsIn(d.DifficultyList, Qt::Checked));

  f.SetDistanceValue(distanceOf(d.DistanceValue));
  f.SetCountry(ss(d.CountryBox->currentText()));
  f.SetCountryState(ss(d.StateBox->currentText()));

  int handling = 0;
  for (int i = 1; i <= 2; ++i)
    if (d.Handling[i]->isChecked())
      handling = i;
  f.SetWaypointHandling(handling);
  f.WIgnoreNames().Assign(itemsIn(d.WIgnoreList, Qt::Unchecked));
  f.SetWptKind(valueOf(d.WptBox));
  f.WptNames().Assign(itemsIn(d.WptList, Qt::Checked));

  f.PolyName() = d.PolygonTab->Selected();
  f.RouteName() = d.RouteTab->Selected();
  f.PointsName() = d.PointsTab->Selected();
  f.SetRouteDistance(distanceOf(d.RouteTab->DistanceEdit));
  f.SetPointsDistance(distanceOf(d.PointsTab->DistanceEdit));

  f.TagHave() = tagsOf(d.TagHaveGrid);
  f.TagNotHave() = tagsOf(d.TagNotHaveGrid);
  f.LoadShapes();
}

TFilterGUIService::TFilterGUIService(std::function<TFilterDlg&()> dialog) : dialog_(std::move(dialog)) {}

void TFilterGUIService::LoadFromGUI(TGeoFilter& filter) {
  hx::LoadFromGUI(filter, dialog_());
}

void TFilterGUIService::SaveToGUI(TGeoFilter& filter) {
  hx::SaveToGUI(filter, dialog_());
}

}  // namespace hx
