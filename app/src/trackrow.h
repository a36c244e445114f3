#pragma once
// The controls of one of the main window's track rows.
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace zk::app {

// The controls of one track row n (1..16); handlers work on these records.
struct TrackRow {
  int n = 0;
  QLabel* label = nullptr;      // lblTrack<n> (Basic page)
  QLabel* labelMaps = nullptr;  // row labels of the other pages
  QLabel* labelCtrl = nullptr;
  QCheckBox* active = nullptr;     // Active<n>
  QComboBox* patch = nullptr;      // Patch<n>
  QSpinBox* minVel = nullptr;      // MinVel<n>
  QSpinBox* maxVel = nullptr;      // MaxVel<n>
  QSpinBox* start = nullptr;       // Start<n>
  QSpinBox* stop = nullptr;        // Stop<n>
  QComboBox* pitch = nullptr;      // Pitch<n>
  QSpinBox* tie = nullptr;         // Tie<n>
  QSpinBox* duration = nullptr;    // Duration<n>
  QLineEdit* eMap = nullptr;       // edtEMap<n>
  QLineEdit* dMap = nullptr;       // edtDMap<n>
  QLineEdit* rMap = nullptr;       // edtRMap<n>
  QLabel* eLabel = nullptr;        // E<n>
  QLabel* dLabel = nullptr;        // D<n>
  QLabel* rLabel = nullptr;        // R<n>
  QLineEdit* pan = nullptr;        // Pan<n>
  QLineEdit* mod = nullptr;        // Mod<n>
  QSpinBox* bank = nullptr;        // Bank<n>
  QComboBox* placement = nullptr;  // Placement<n>
  QSpinBox* reverb = nullptr;      // Reverb<n>
  QSpinBox* chorus = nullptr;      // Chorus<n>
};

}  // namespace zk::app
