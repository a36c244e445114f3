// The song document.
#include "zk/accomp/chart_doc.h"

#include <algorithm>

#include "zk/accomp/streams.h"
#include "zk/frame/server.h"

namespace zk::accomp {

// Ties one chart to the views that show it. Storing writes the chart alone, while a successful
// load or a clear also resets the first chart view. The views are plain pointers the document does
// not own, so a view must be removed before it is destroyed.
ChartEditorDoc::ChartEditorDoc() : chart(CurrentChartOwner()) { frame::module::objectCreated(); }

ChartEditorDoc::~ChartEditorDoc() { frame::module::objectDestroyed(); }

bool ChartEditorDoc::Serialize(Archive& archive) {
  CUniArchive stream(&archive);
  if (archive.mode() == Archive::Mode::Store) return chart.Save(stream);
  const bool ok = chart.Load(stream);
  // A failed load skips the reset, so the view's undo history still fits the unchanged chart.
  if (ok)
    if (ChartDocView* v = GetChartView()) v->ResetView();
  return ok;
}

void ChartEditorDoc::DeleteContents() {
  chart.Clear();
  if (ChartDocView* v = GetChartView()) v->ResetView();
}

void ChartEditorDoc::AddView(ChartDocView* view) {
  if (view && std::find(views_.begin(), views_.end(), view) == views_.end()) views_.push_back(view);
}

void ChartEditorDoc::RemoveView(ChartDocView* view) { views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end()); }

ChartDocView* ChartEditorDoc::GetChartView() const {
  for (ChartDocView* v : views_)
    if (v->IsChartView()) return v;
  return nullptr;
}

}  // namespace zk::accomp
