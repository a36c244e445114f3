// Printing the chart: the print dialog or the preview, then the chart painted through OnDraw onto
// the printer's pages, scaled to the page width and broken between staffs.
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <algorithm>

#include "zk/accomp/chart_ui/chart_view.h"
#include "zk/accomp/chart_ui/mem_dc.h"

namespace zk::accomp {

ChartPrintLayout ChartView::GetPrintLayout(QSize page) const {
  ChartPrintLayout layout;
  if (!doc_ || page.width() <= 0 || page.height() <= 0) return layout;
  // The chart as the view shows it, at least as wide as its own layout needs.
  layout.width = std::max<int>({static_cast<int>(layoutWidth), viewport()->width(), 1});
  layout.scale = static_cast<double>(page.width()) / layout.width;
  const int pageHeight = std::max(1, static_cast<int>(page.height() / layout.scale));
  CChordChart& chart = GetChart();
  const int total = std::max(1, GetTotalSize().height());
  int top = 0;
  int bottom = 0;
  for (int s = 0; s < chart.GetStaffCount(); ++s) {
    // A staff with its chords above and its rhythm band below.
    const int staffBottom = chart.GetStaffTop(s, false) + chart.GetStaffHeight(s) + bandHeight;
    if (staffBottom - top > pageHeight && bottom > top) {
      layout.pages.push_back({top, bottom});
      top = bottom;
    }
    // A staff taller than a page is cut where the page ends.
    while (staffBottom - top > pageHeight) {
      layout.pages.push_back({top, top + pageHeight});
      top += pageHeight;
    }
    bottom = staffBottom;
  }
  bottom = std::max(bottom, std::min(total, top + pageHeight));
  if (bottom > top || layout.pages.empty()) layout.pages.push_back({top, std::max(bottom, top + 1)});
  return layout;
}

bool ChartView::OnPreparePrinting(QPrinter& printer) {
  QPrintDialog dialog(&printer, this);
  if (runPrintDialog ? !runPrintDialog(dialog) : dialog.exec() != QDialog::Accepted) return false;
  Print(printer);
  return true;
}

void ChartView::OnPrintPreview() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintPreviewDialog preview(&printer, this);
  preview.setWindowTitle(QStringLiteral("Print Preview"));
  connect(&preview, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter* p) { Print(*p); });
  if (runPrintDialog) runPrintDialog(preview);
  else preview.exec();
}

int ChartView::Print(QPrinter& printer) {
  if (!doc_) return 0;
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const ChartPrintLayout layout = GetPrintLayout(page.size());
  if (layout.pages.empty()) return 0;
  MemDC dc(&printer, QRect(QPoint(0, 0), page.size()));
  QPainter& p = dc.Painter();
  if (!p.isActive()) return 0;
  GetChart().ClearStaffSelectionFrom(0);
  for (std::size_t i = 0; i < layout.pages.size(); ++i) {
    if (i > 0) printer.newPage();
    PrintPage(p, layout, i);
  }
  dc.Finish();
  GetChart().ClearStaffSelectionFrom(0);
  layoutDrawn = false;
  viewport()->update();
  return static_cast<int>(layout.pages.size());
}

void ChartView::PrintPage(QPainter& p, const ChartPrintLayout& layout, std::size_t page) {
  if (!doc_ || page >= layout.pages.size()) return;
  const auto [top, bottom] = layout.pages[page];
  const QRect part(0, top, layout.width, bottom - top);
  p.save();
  p.scale(layout.scale, layout.scale);
  p.translate(0, -top);
  p.setClipRect(part);
  // Every page lays the whole chart out again: the staffs of other pages are measured only.
  GetChart().ClearStaffSelectionFrom(0);
  printing_ = true;
  OnDraw(p, part, part.topLeft(), part.size());
  printing_ = false;
  p.restore();
}

}  // namespace zk::accomp
