#pragma once
// The composition settings the scans and the builder read: a plain copy of the main window's
// global controls and of its 16 track rows. The window fills it before a scan; the engine never
// reads a widget. Field comments name the control each value comes from.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zk::pic {

constexpr int kTrackCount = 16;

// Pitch<n>: which colour channel (or average) chooses a pixel's note; list order.
enum class PitchChoice : std::uint8_t {
  Red = 0,     // "Red"
  Green = 1,   // "Green"
  Blue = 2,    // "Blue"
  AvgRGB = 3,  // "Avg RGB"
  AvgGB = 4,   // "Avg #GB" (red left out)
  AvgRB = 5,   // "Avg R#B" (green left out)
  AvgRG = 6,   // "Avg RG#" (blue left out)
};

// Placement<n>: when each note starts; list order.
enum class Placement : std::uint8_t {
  Consecutive = 0,  // "Consecutive": each note starts where the previous one ends
  Ticks4 = 1,       // "4 MIDI Ticks": note j starts at 4 j
  Ticks8 = 2,       // "8 MIDI Ticks"
  Ticks16 = 3,      // "16 MIDI Ticks"
};

// One track row (n = 1..16). Ticks are 8 per quarter note.
struct TrackRow {
  bool active = false;                   // Active<n>
  int patchIndex = -1;                   // Patch<n> selection index = program number 0..127; -1: no selection
  std::string patchName;                 // Patch<n> text (instrument name)
  int minVel = 100;                      // MinVel<n>, 0..127
  int maxVel = 100;                      // MaxVel<n>, 0..127
  int start = 0;                         // Start<n>, low note 0..127
  int stop = 127;                        // Stop<n>, high note 1..127 (swapped with start when lower)
  PitchChoice pitch = PitchChoice::Red;  // Pitch<n>
  int tie = 1;                           // Tie<n>, tie mode 0..8
  int duration = 8;                      // Duration<n>, -32..32 ticks: <0 random 1..|v|, 0 colour/rhythm map, >0 fixed
  std::string eMap;                      // edtEMap<n>: expression map text (blank-separated reals 0..1)
  std::string dMap;                      // edtDMap<n>: duration map text (digits)
  std::string rMap;                      // edtRMap<n>: rhythm map text (w h q e s t W H Q E S, digits, "*"+digit)
  std::string pan = "64";                // Pan<n>: one integer 0..127 or a blank-separated list of up to 101
  std::string mod = "0";                 // Mod<n>: the same for modulation
  int bank = 0;                          // Bank<n>, 0..127: bank-select value
  Placement placement = Placement::Ticks4;  // Placement<n>
  int reverb = 0;                           // Reverb<n>, 0..127 (controller 91 sent when > 0)
  int chorus = 0;                           // Chorus<n>, 0..127 (controller 93 sent when > 0)
};

// The global values of the main window and the program settings the engine reads.
struct CompositionSettings {
  // Basic page
  int key = 0;                             // Key selection index 0..11 ("C", "C#", ... "B") = pitch class
  std::string scaleName;                   // Scale text, e.g. "Major", "Harmonic Minor" (key signature lookup)
  std::string scaleMask = "101011010101";  // ScaleMasks entry of the chosen scale: 12 chars '0'/'1'
  int timeBeats = 4;                       // TimeBeats, 1..13 (numerator)
  int timeValue = 2;                       // TimeValue index 0..5 of "1","2","4","8","16","32" (denominator power)
  int tempo = 120;                         // Tempo, 1..1000 beats per minute
  int scanStep = 1;                        // spnStep, 1..32 pixels
  // Maps page
  int phraseLength = 8192;  // spnPhraseLength, 32..65535: most notes a track may take
  // Menu options
  bool boostDynamics = false;     // "Boost Dynamics"
  bool track10Percussion = true;  // "Track 10 is Percussion"
  // Program settings and project
  int bankCtrl = 0;            // BankCtrl (glims.ini, Devices): bank-select controller number
  std::string composer;        // User/Composer; empty gives "Anonymous"
  std::string copyrightYear;   // copyright year text
  std::string copyrightName;   // copyright name; empty falls back to the composer
  std::string projectSection;  // ProjectSection: the project name (track-name text of channel 1)
  std::string midiFile;        // MidiFile: the project's MIDI file path (its base name is used)
  // Row count of the patches grid (TfrmPatches): a Patch<n> index beyond it gives the full range.
  int patchesGridRows = 128;

  std::array<TrackRow, kTrackCount> tracks{};  // tracks[n - 1] is track row n

  TrackRow& track(int n) { return tracks.at(static_cast<std::size_t>(n - 1)); }
  const TrackRow& track(int n) const { return tracks.at(static_cast<std::size_t>(n - 1)); }
  int activeCount() const {
    int c = 0;
    for (const auto& t : tracks) c += t.active ? 1 : 0;
    return c;
  }
};

}  // namespace zk::pic
