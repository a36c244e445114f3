#pragma once
// The chart editor's document: owns the chord chart, counts its edits and knows its views. A live
// document holds the module (it counts as a live object of the server).
#include <cstdint>
#include <vector>

#include "zk/accomp/chord_chart.h"

namespace zk::accomp {

class Archive;

// What the document asks of a view attached to it.
class ChartDocView {
 public:
  virtual ~ChartDocView() = default;
  // True for the chart view (the document may show other views).
  virtual bool IsChartView() const { return true; }
  // Back to the top of a new chart; empties the undo history.
  virtual void ResetView() = 0;
};

class ChartEditorDoc {
 public:
  ChartEditorDoc();
  ~ChartEditorDoc();
  ChartEditorDoc(const ChartEditorDoc&) = delete;
  ChartEditorDoc& operator=(const ChartEditorDoc&) = delete;

  // Stores or loads the chart, nothing else; a load that fails leaves the chart as it was.
  bool Serialize(Archive& archive);
  // Clears the chart to the default one and resets the chart view, when there is one.
  void DeleteContents();
  bool OnNewDocument() { return true; }

  void AddView(ChartDocView* view);
  void RemoveView(ChartDocView* view);
  // The first chart view in attach order; null when there is none.
  ChartDocView* GetChartView() const;

  std::int32_t IncrementChangeCount() { return ++changeCount; }

  std::int32_t changeCount = 0;
  CChordChart chart;

 private:
  std::vector<ChartDocView*> views_;
};

}  // namespace zk::accomp
