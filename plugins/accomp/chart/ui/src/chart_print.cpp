// Printing the chart: the print dialog, then the chart painted through OnDraw onto the printer.
#include <QPrintDialog>
#include <QPrinter>

#include "zk/accomp/chart_view.h"
#include "zk/accomp/mem_dc.h"

namespace zk::accomp {

bool ChartView::OnPreparePrinting(QPrinter& printer) {
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return false;
  Print(printer);
  return true;
}

void ChartView::Print(QPrinter& printer) {
  const QRect page = printer.pageLayout().paintRectPixels(printer.resolution());
  const QSize area(std::max(layoutWidth, static_cast<std::int16_t>(page.width())), GetTotalSize().height());
  MemDC dc(&printer, QRect(QPoint(0, 0), area));
  QPainter& p = dc.Painter();
  // The chart at screen size, scaled to the page width.
  const double scale = area.width() > 0 ? static_cast<double>(page.width()) / area.width() : 1.0;
  p.scale(scale, scale);
  GetChart().ClearStaffSelectionFrom(0);
  OnDraw(p, QRect(QPoint(0, 0), area), QPoint(0, 0), area);
  dc.Finish();
  GetChart().ClearStaffSelectionFrom(0);
  layoutDrawn = false;
  viewport()->update();
}

}  // namespace zk::accomp
