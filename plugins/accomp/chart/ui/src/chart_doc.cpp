// The song document.
#include "zk/accomp/chart_doc.h"

#include <algorithm>

#include "zk/accomp/app.h"
#include "zk/accomp/streams.h"
#include "zk/frame/server.h"

namespace zk::accomp {

ChartDoc::ChartDoc() : chart(CurrentChartOwner()) { frame::module::objectCreated(); }

ChartDoc::~ChartDoc() { frame::module::objectDestroyed(); }

bool ChartDoc::Serialize(Archive& archive) {
  CUniArchive stream(&archive);
  if (archive.mode() == Archive::Mode::Store) return chart.Save(stream);
  const bool ok = chart.Load(stream);
  if (ok)
    if (ChartDocView* v = GetChartView()) v->ResetView();
  return ok;
}

void ChartDoc::DeleteContents() {
  chart.Clear();
  if (ChartDocView* v = GetChartView()) v->ResetView();
}

void ChartDoc::AddView(ChartDocView* view) {
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ChartDoc::RemoveView(ChartDocView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

ChartDocView* ChartDoc::GetChartView() const {
  for (ChartDocView* v : views_)
    if (v->IsChartView()) return v;
  return nullptr;
}

void RegisterChartDocFactory() {
  PluginApp::SetChartDocFactory([] { return new ChartDoc(); });
}

}  // namespace zk::accomp
