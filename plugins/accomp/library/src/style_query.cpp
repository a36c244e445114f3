/*
 * Turns a choice of groupings, filters and sort keys over rhythm styles into SQL for styles,
 * patterns and songs, and stores that choice as a versioned binary record. SetGrouping comes first
 * and fills the level, filter and join fields that BuildStylesSql reads. Once a tree has been
 * filled from those rows, SetPathFromTree copies the path of the selected item and derives the
 * selection fields, from which BuildPatternsSql, BuildSongsSql and GetCaption work. An attribute
 * is known by its index in StyleAttributeTable, and the same index is used in the value arrays,
 * the path items and the saved record.
 */
#include "zk/accomp/library/style_query.h"

#include <algorithm>

#include "zk/shared/streams.h"

namespace zk::accomp {

// The row order is part of the saved format, because Write stores arrays by this index, and code
// below tests the indexes 3, 7 and 8 directly. In each row the second number is the join bit that
// From and StyleColumns test, and the first is the sort form read by Order. A null name column
// makes Order sort by the key alone.
const std::array<StyleAttribute, kAttributeCount> StyleAttributeTable = {{
    {"Meter", "Styles.MeterID", "Meters.Meter", 1, 1, "[Meters]", "Meter", "MeterID"},
    {"Feel", "Styles.FeelID", "Feels.Feel", 1, 1, "[Feels]", "Feel", "FeelID"},
    {"Texture", "Styles.TextureID", "Textures.Texture", 1, 1, "[Textures]", "Texture", "TextureID"},
    {"Tempo", "StylesTempoGroups.TempoGroupID", "StylesTempoGroups.TempoGroup", 1, 16, "[TempoGroups]", "TempoGroup",
     "TempoGroupID"},
    {"Volume", "Styles.VolumeID", "Volumes.Volume", 1, 1, "[Volumes]", "Volume", "VolumeID"},
    {"Collection", "Styles.CollectionID", "Collections.Collection", 2, 1, "[Collections]", "Collection",
     "CollectionID"},
    {"Kind", "StyleKind.KindID", "Kinds.Kind", -1, 2, "[Kinds]", "Kind", "KindID"},
    {"Bank", "StyleLabel.LabelID", "Labels.Label", 2, 8, "[Labels]", "Label", "LabelID"},
    {"Tempo (DS)", "Styles.Tempo", nullptr, 0, 1,
     "SELECT Styles.Tempo, Str$([Tempo]) AS TempoT FROM Styles GROUP BY Styles.Tempo, Str$([Tempo])", "TempoT",
     "Tempo"},
    {"Patch", "StylePatch.PatchID", "Patches.Patch", -1, 4, "[Patches]", "Patch", "PatchID"},
}};

namespace {

bool isAttribute(std::int32_t a) { return a >= 0 && a < kAttributeCount; }

// The search resumes behind the inserted text, so a replacement that itself contains the searched
// text is not replaced again. Turning "(((Styles" into "(((StylesTempoGroups" depends on this.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size()))
    s.replace(p, from.size(), to);
}

// Redirects a finished statement from Styles to StylesTempoGroups, which therefore has to offer
// the Styles columns as well. The first replacement catches the table name in the FROM part by its
// parentheses, the second the column prefixes. Call it once per statement: a second pass would
// find "(((Styles" again and double the suffix. Bound values are not in the text and stay as they
// are.
void useTempoGroups(std::string& text) {
  replaceAll(text, "(((Styles", "(((StylesTempoGroups");
  replaceAll(text, "Styles.", "StylesTempoGroups.");
}

db::Value num(std::int64_t v) { return db::Value(v); }

}  // namespace

// --- AttributeBits, StylePathItem ---------------------------------------------------------------

void AttributeBits::Set(int index, bool on) {
  if (!valid(index)) return;
  // The offset of 2 makes room for negative indexes: -2 lands in bit 0, -1 (the style name) in bit
  // 1 and attribute 0 in bit 2.
  std::uint32_t bit = 1u << (index + 2);
  bits_ = on ? (bits_ | bit) : (bits_ & ~bit);
}

bool AttributeBits::Test(int index) const { return valid(index) && (bits_ >> (index + 2) & 1u); }

void AttributeBits::Swap(int a, int b) {
  // Both bits are read before either is written; otherwise the second Set would copy back the
  // value just stored.
  bool ta = Test(a), tb = Test(b);
  Set(a, tb);
  Set(b, ta);
}

// Equal style ids match at once. If the ids differ but one side names a style and the other
// carries an id, the name decides, so a path is found again even when ids have changed. Items of
// kind -3 match each other whatever their text, and attribute items need the same kind and the
// same value.
bool StylePathItem::Matches(const StylePathItem& o) const {
  if (styleId > 0 && styleId == o.styleId) return true;
  bool namesStyle = kind == -1 || styleId > 0, otherNamesStyle = o.kind == -1 || o.styleId > 0;
  if ((namesStyle && o.styleId > 0) || (otherNamesStyle && styleId > 0)) return text == o.text;
  if (kind != o.kind) return false;
  if (kind == -3) return true;
  if (kind == -1) return text == o.text;
  return value == o.value;
}

// --- SQL parts ----------------------------------------------------------------------------------

namespace sql {

// Seventeen base columns, then two for each extra join bit in a fixed order. BuildStylesSql counts
// its fields by the same rule, so a column added here has to be counted there too.
std::string StyleColumns(std::int32_t f) {
  std::string s =
      "Styles.StyleID, Styles.Name, Styles.TextureID, Textures.Texture, Styles.MeterID, Meters.Meter, Styles.FeelID, "
      "Feels.Feel, Styles.Tempo, Styles.Tempo1, Styles.Tempo2, Styles.VolumeID, Volumes.Volume, Styles.CollectionID, "
      "Collections.Collection, Styles.SongID, Songs.SongName";
  if (f & kJoinKinds) s += ", StyleKind.KindID, Kinds.Kind";
  if (f & kJoinPatches) s += ", StylePatch.PatchID, Patches.Patch";
  if (f & kJoinLabels) s += ", StyleLabel.LabelID, Labels.Label";
  if (f & kJoinTempoGroups) s += ", StylesTempoGroups.TempoGroupID, StylesTempoGroups.TempoGroup";
  return s;
}

// Builds nested joins from the inside out: bit 0 gives the core around Styles, and bits 1 to 3
// each wrap it in a link table and its name table. Bit 4 adds no text, because useTempoGroups
// swaps the base table afterwards. With songs set, Songs is joined by INNER JOIN, which drops
// styles without a song; otherwise a LEFT JOIN keeps them.
std::string From(std::int32_t f, bool songs) {
  static const char* const closing[] = {
      "(((((Styles LEFT JOIN Textures ON Styles.TextureID=Textures.TextureID) LEFT JOIN Meters ON "
      "Styles.MeterID=Meters.MeterID) LEFT JOIN Feels ON Styles.FeelID=Feels.FeelID) LEFT JOIN Volumes ON "
      "Styles.VolumeID=Volumes.VolumeID) LEFT JOIN Collections ON Styles.CollectionID=Collections.CollectionID) ",
      ") LEFT JOIN StyleKind ON StyleKind.StyleID=Styles.StyleID) LEFT JOIN Kinds ON StyleKind.KindID=Kinds.KindID",
      ") LEFT JOIN StylePatch ON StylePatch.StyleID=Styles.StyleID) LEFT JOIN Patches ON "
      "StylePatch.PatchID=Patches.PatchID",
      ") LEFT JOIN StyleLabel ON StyleLabel.StyleID=Styles.StyleID) LEFT JOIN Labels ON "
      "StyleLabel.LabelID=Labels.LabelID",
      "",
  };
  // Each link join closes two parentheses that must already be open in front of the core, so bits
  // 1 to 3 put "((" there. For f = 3 the text starts with two from here and five from the core.
  static const char* const opening[] = {"", "((", "((", "((", ""};
  std::string s;
  for (int b = 4; b >= 0; --b)
    if (f & (1 << b)) s += opening[b];
  for (int b = 0; b <= 4; ++b) {
    if (!(f & (1 << b))) continue;
    if (b == 0) {
      if (songs) s += "Songs INNER JOIN ";
      s += closing[0];
      s += songs ? " ON Styles.SongID=Songs.SongID" : "LEFT JOIN Songs ON Styles.SongID=Songs.SongID";
    } else {
      s += closing[b];
    }
  }
  return s;
}

// A value states its condition by its sign: 3 accepts key 3 or NULL, -3 accepts key 3 alone, 0
// accepts NULL alone, and AnyValue adds nothing. Values are appended in the same order as their
// question marks, which the binding relies on. No WHERE is written, and empty text means no
// condition, so callers have to test for that.
void Where(db::Sql& out, const std::array<std::int32_t, kAttributeCount>& values, const std::string& name,
           bool filtersOff) {
  if (filtersOff) return;
  bool any = false;
  for (int a = 0; a < kAttributeCount; ++a) {
    std::int32_t v = values[a];
    if (v == AnyValue) continue;
    if (any) out.text += " AND ";
    std::string key = StyleAttributeTable[a].keyColumn;
    if (v >= 1) {
      out.text += "(" + key + "=? OR " + key + " IS NULL)";
      out.values.push_back(num(v));
    } else if (v < 0) {
      out.text += key + "=?";
      // Widened before the sign is turned, since the smallest 32-bit value has no positive
      // counterpart.
      out.values.push_back(num(-static_cast<std::int64_t>(v)));
    } else {
      out.text += key + " IS NULL";
    }
    any = true;
  }
  if (!name.empty()) {
    if (any) out.text += " AND";
    out.text += " Styles.Name LIKE ? ESCAPE '\\'";
    out.values.push_back(db::Value(db::likeContains(name)));
  }
}

// Lists sort columns for the levels first, with -1 standing for the style name, then only the keys
// of the extra attributes. Entries outside the table are passed over. byDefault supplies the style
// name when nothing else was listed.
std::string Order(const std::vector<std::int32_t>& attributes, const std::vector<std::int32_t>& extra, bool byDefault) {
  std::string s;
  auto add = [&](const std::string& part) { s += (s.empty() ? "" : ", ") + part; };
  for (std::int32_t a : attributes) {
    if (a == -1) {
      add("Styles.Name");
      continue;
    }
    if (!isAttribute(a)) continue;
    const auto& at = StyleAttributeTable[a];
    // A negative form sorts by name and then key, any other by key and then name; 2 and -2 make
    // the first of the two descending. Kind (-1) gives "Kinds.Kind, StyleKind.KindID", and
    // Collection (2) gives "Styles.CollectionID DESC, Collections.Collection".
    if (at.sortForm < 0 && at.nameColumn) {
      add(std::string(at.nameColumn) + (at.sortForm == -2 ? " DESC" : ""));
      add(at.keyColumn);
    } else {
      add(std::string(at.keyColumn) + (at.sortForm == 2 ? " DESC" : ""));
      if (at.nameColumn) add(at.nameColumn);
    }
  }
  for (std::int32_t a : extra)
    if (isAttribute(a)) add(StyleAttributeTable[a].keyColumn);
  if (byDefault && s.empty()) s = "Styles.Name";
  return s;
}

}  // namespace sql

// --- StyleQuery ---------------------------------------------------------------------------------

StyleQuery::StyleQuery() {
  filterValue.fill(AnyValue);
  selectionValue.fill(AnyValue);
}

// Places the style level before entry n of the list, and n has to be 0 or more because styleLevel
// indexes groupOrder at the end. With Meter, Feel and Texture all set to AnyValue and n = 1, Meter
// gets level 1, the styles take slot 1, and Feel and Texture get levels 3 and 4, so groupOrder
// becomes {0, -1, 1, 2}. The selection fields are left alone; SetPathFromTree sets those.
void StyleQuery::SetGrouping(const std::string& name, std::int32_t n, std::int32_t depth,
                             const std::int32_t* attributes, const std::int32_t* choices, int count,
                             bool filtersOffFlag) {
  nameFilter = name;
  sortOrder.clear();
  joinFlags = kJoinStyles;
  styleLevel = AnyValue;
  filtersOff = filtersOffFlag;
  groupLevel.fill(0);
  filterValue.fill(AnyValue);
  std::int32_t groups = 0, sorts = 0;
  // Counts down to the style level and also moves on for entries that are skipped, so n is a
  // position in the passed list and not a number of accepted groups.
  std::int64_t c = n;
  auto placeStyles = [&] { styleLevel = groups++; };
  for (int i = 0; i < count; ++i, --c) {
    if (c == 0) placeStyles();
    std::int32_t a = attributes[i], choice = choices[i];
    // A nonzero level means the attribute has already been taken, so the first entry for it wins.
    if (!isAttribute(a) || groupLevel[a] != 0) continue;
    const auto& at = StyleAttributeTable[a];
    // Below the style level only columns of Styles itself may follow; attributes that need another
    // join are dropped there, whether grouped, sorted or filtered.
    if (styleLevel != AnyValue && at.joinFlag != kJoinStyles) continue;
    if (choice == AnyValue) {
      groupLevel[a] = ++groups;
      joinFlags |= at.joinFlag;
    } else if (choice == SortChoice) {
      // Sort keys count down from -1 so that they share groupLevel with the groups, which count up
      // from 1. The loop at the end turns -1 into slot 0 and -2 into slot 1.
      groupLevel[a] = -1 - sorts++;
      joinFlags |= at.joinFlag;
    } else {
      filterValue[a] = choice;
      // The value is kept even while filters are off, but it then takes no level and adds no join.
      // -9999 marks a filtered attribute and must stay apart from the sort levels.
      if (!filtersOff) {
        groupLevel[a] = -9999;
        joinFlags |= at.joinFlag;
      }
    }
  }
  // Covers n at or beyond the end of the list, where the loop never reached zero: the styles
  // become the last level.
  if (c >= 0) placeStyles();
  // depth is counted in list entries, but filters and sort keys before position n make no tree
  // level. With n = 2, depth = 2 and one of the first two entries a filter, styleLevel is 1 and
  // the result is 1. The sum is done in 64 bits and then capped.
  std::int64_t expand = std::max<std::int64_t>(0, std::int64_t{styleLevel} + depth - n);
  expandLevel = static_cast<std::int32_t>(std::min<std::int64_t>(expand, AnyValue));
  groupOrder.assign(groups, -1);
  for (int a = 0; a < kAttributeCount; ++a)
    if (groupLevel[a] > 0) groupOrder[groupLevel[a] - 1] = a;
  groupOrder[styleLevel] = -1;
  sortOrder.assign(sorts, -1);
  for (int a = 0; a < kAttributeCount; ++a)
    if (groupLevel[a] < 0 && groupLevel[a] != -9999) sortOrder[-1 - groupLevel[a]] = a;
}

// Copies the path from the selected item outwards, so path[0] is the selection itself, and an
// overlong path loses its outermost items. The filters serve as starting values, which the path
// items then override.
void StyleQuery::SetPathFromTree(const StyleTree& tree, StyleTree::Item selected) {
  pathCount = 0;
  for (auto item = selected; item && pathCount < kMaxPath; item = tree.Parent(item)) {
    const StylePathItem* d = tree.Data(item);
    path[pathCount++] = d ? *d : StylePathItem{};
  }
  selectedLabel = filtersOff ? AnyValue : filterValue[7];
  selectedStyleId = AnyValue;
  selectionJoinFlags = kJoinStyles;
  selectionName.clear();
  for (int a = 0; a < kAttributeCount; ++a) {
    selectionValue[a] = filtersOff ? AnyValue : filterValue[a];
    if (selectionValue[a] != AnyValue) selectionJoinFlags |= StyleAttributeTable[a].joinFlag;
  }
  for (int i = 0; i < pathCount; ++i) {
    const StylePathItem& p = path[i];
    // The caption row ends the walk, because it sets no condition of its own.
    if (p.kind == -3) break;
    if (p.styleId > 0) selectedStyleId = p.styleId;
    if (p.kind == -1) {
      selectionName = p.text;
    } else if (isAttribute(p.kind)) {
      // Negated so that Where asks for exactly this key and does not let NULL through as a
      // positive filter does. A value of 0, used for rows without a key, stays 0 and becomes IS
      // NULL. INT32_MIN cannot be negated and means no condition.
      selectionValue[p.kind] = p.value == INT32_MIN ? AnyValue : -p.value;
      selectionJoinFlags |= StyleAttributeTable[p.kind].joinFlag;
      // The bank is also kept with its plain sign, because BuildPatternsSql compares it with the
      // labels of the patterns and not only of the styles.
      if (p.kind == 7) selectedLabel = p.value;
    }
  }
  selectionBits = pathCount > 0 ? path[0].bits : AttributeBits();
}

// Walks the stored path from its outermost item (the highest index) inwards and looks for a match
// among the siblings at each depth. If a step finds nothing, the deepest item matched so far is
// selected, so a path that has partly disappeared still leads to its nearest surviving parent.
// With no match at all the root is selected.
void StyleQuery::SelectStoredPath(StyleTree& tree) const {
  StyleTree::Item current = tree.Root(), found = nullptr;
  for (int n = std::min(pathCount, kMaxPath) - 1; n >= 0 && current; --n) {
    StyleTree::Item match = nullptr;
    for (auto item = current; item; item = tree.NextSibling(item)) {
      const StylePathItem* d = tree.Data(item);
      if (d && d->Matches(path[n])) {
        match = item;
        break;
      }
    }
    if (!match) break;
    found = match;
    current = tree.FirstChild(match);
  }
  tree.Select(found ? found : tree.Root());
}

void StyleQuery::SetSelectionName(const std::string& name) {
  selectionName = name;
  selectionBits.Set(-1);
}

// Rows come out ordered by the tree levels, which StyleTreeFill needs because it compares each row
// just with the one before. fieldCount may be null.
db::Sql StyleQuery::BuildStylesSql(int* fieldCount) const {
  db::Sql out("SELECT " + sql::StyleColumns(joinFlags) + " FROM " + sql::From(joinFlags, false));
  db::Sql where;
  sql::Where(where, filterValue, nameFilter, filtersOff);
  if (!where.text.empty()) {
    out.text += " WHERE " + where.text;
    out.values = std::move(where.values);
  }
  std::string order = sql::Order(groupOrder, sortOrder, true);
  if (!order.empty()) out.text += " ORDER BY " + order;
  // Done last, so that the columns, joins, conditions and sort order are all redirected together.
  if (joinFlags & kJoinTempoGroups) useTempoGroups(out.text);
  if (fieldCount) {
    *fieldCount = 17;
    for (int b : {kJoinKinds, kJoinPatches, kJoinLabels, kJoinTempoGroups})
      if (joinFlags & b) *fieldCount += 2;
  }
  return out;
}

namespace {

struct Selection {
  std::string columns, from, order;
  db::Sql where;
};

// Shared start of the pattern and song statements. A known style id replaces every other condition
// and needs just the base joins; otherwise the selection values, the name filter and an exact
// style name are combined. order holds bare column names that each caller completes with its own
// clause.
Selection selectionParts(const StyleQuery& q, bool songs) {
  Selection s;
  if (q.selectedStyleId == AnyValue) {
    s.columns = songs ? "Songs.SongID, Songs.SongName" : sql::StyleColumns(q.selectionJoinFlags);
    s.from = sql::From(q.selectionJoinFlags, songs);
    // The last argument stays false even when filters are off: SetPathFromTree has then already
    // left the filters out of selectionValue, and what remains comes from the path and must apply.
    sql::Where(s.where, q.selectionValue, q.filtersOff ? std::string() : q.nameFilter, false);
    if (!q.selectionName.empty()) {
      if (!s.where.text.empty()) s.where.text += " AND ";
      s.where.text += "Styles.Name=?";
      s.where.values.push_back(db::Value(q.selectionName));
    }
    std::vector<std::int32_t> levels;
    for (int i = 0; i < std::min<std::int32_t>(q.styleLevel, q.groupCount()); ++i) {
      std::int32_t a = q.groupOrder[i];
      // Only levels above the styles whose column lies in Styles itself take part in the order.
      if (isAttribute(a) && StyleAttributeTable[a].joinFlag == kJoinStyles) levels.push_back(a);
    }
    s.order = sql::Order(levels, {}, false);
    if (!songs) s.order += (s.order.empty() ? "" : ", ") + std::string("Styles.Name, Styles.MeterID, Styles.TextureID");
  } else {
    s.columns = songs ? "Songs.SongID, Songs.SongName" : sql::StyleColumns(1);
    s.from = sql::From(1, songs);
    s.where.text = "Styles.StyleID=?";
    s.where.values.push_back(num(q.selectedStyleId));
  }
  return s;
}

}  // namespace

db::Sql StyleQuery::BuildPatternsSql(AttributeBits* bits) const {
  Selection s = selectionParts(*this, false);
  s.order += (s.order.empty() ? "" : ", ") + std::string("Patterns.Number");
  s.columns += ", Patterns.PatternID, Patterns.Data, Patterns.PName, Patterns.Number, Patterns.Attribute AS PAttrib";
  s.from = "(" + s.from + ") INNER JOIN Patterns ON Patterns.StyleID=Styles.StyleID";
  if (selectedLabel != AnyValue) {
    s.columns += ", PatternLabel.LabelID";
    // A LEFT JOIN keeps patterns that have no label, which the IS NULL test for label 0 has to
    // find.
    s.from = "(" + s.from + ") LEFT JOIN PatternLabel ON PatternLabel.PatternID=Patterns.PatternID";
    if (!s.where.text.empty()) s.where.text += " AND ";
    if (selectedLabel == 0) {
      s.where.text += "PatternLabel.LabelID IS NULL";
    } else {
      s.where.text += "PatternLabel.LabelID=?";
      // The label's question mark stands last in the text, so its value has to be appended after
      // those of the selection.
      s.where.values.push_back(num(selectedLabel));
    }
  }
  db::Sql out("SELECT " + s.columns + " FROM " + s.from);
  if (!s.where.text.empty()) {
    out.text += " WHERE " + s.where.text;
    out.values = std::move(s.where.values);
  }
  out.text += " ORDER BY " + s.order;
  // The statement for a single style is built without the tempo group join, so its text keeps
  // reading Styles.
  if ((selectionJoinFlags & kJoinTempoGroups) && selectedStyleId == AnyValue) useTempoGroups(out.text);
  if (bits) *bits = selectionBits;
  return out;
}

db::Sql StyleQuery::BuildSongsSql() const {
  Selection s = selectionParts(*this, true);
  db::Sql out("SELECT " + s.columns + " FROM " + s.from);
  if (!s.where.text.empty()) {
    out.text += " WHERE " + s.where.text;
    out.values = std::move(s.where.values);
  }
  // Grouping instead of sorting folds styles that share a song into one row per song within the
  // same level values.
  out.text += " GROUP BY " + s.order + (s.order.empty() ? "" : ", ") + "Songs.SongName, Songs.SongID";
  if (selectionJoinFlags & kJoinTempoGroups) useTempoGroups(out.text);
  return out;
}

std::string StyleQuery::GetCaption(db::Database& stylesDb) const {
  return BuildCaption(stylesDb, selectionValue, selectionName);
}

// Looks up each value in its own name table by the absolute key, so 3 and -3 read the same. With
// values[0] = -2 and a Meters row 2 named "4/4", the part is "Meter: 4/4". Index 8 is left out. A
// key without a row adds nothing, and a database error is reported while the other attributes
// still get their turn.
std::string StyleQuery::BuildCaption(db::Database& stylesDb, const std::array<std::int32_t, kAttributeCount>& values,
                                     const std::string& styleName) {
  std::string caption;
  auto add = [&](const std::string& part) { caption += (caption.empty() ? "" : ", ") + part; };
  if (!styleName.empty()) add("Style: " + styleName);
  for (int a = 0; a < kAttributeCount; ++a) {
    std::int32_t v = values[a];
    if (a == 8 || v == AnyValue) continue;
    const auto& at = StyleAttributeTable[a];
    try {
      db::Recordset rs(stylesDb, at.lookupSource);
      if (v == 0) rs.setFilter(std::string(at.lookupKey) + " IS NULL");
      else rs.setFilter(std::string(at.lookupKey) + "=?", {num(v > 0 ? v : -static_cast<std::int64_t>(v))});
      rs.open();
      if (!rs.isEOF()) add(std::string(at.displayName) + ": " + rs.getText(at.lookupName));
    } catch (const db::Error& e) { db::reportDbError(e); }
  }
  return caption.empty() ? "All rhythm patterns" : caption;
}

// Names only the levels above the styles. Grouped by Meter and Feel, it gives "<All Styles, by
// Meter, Feel>".
std::string StyleQuery::GetTreeRootText() const {
  std::string s = "<All Styles";
  if (groupCount() > 0 && styleLevel > 0) {
    s += ", by ";
    bool first = true;
    for (int i = 0; i < std::min(groupCount(), styleLevel); ++i) {
      if (!isAttribute(groupOrder[i])) continue;
      s += (first ? "" : ", ") + std::string(StyleAttributeTable[groupOrder[i]].displayName);
      first = false;
    }
  }
  return s + ">";
}

// --- The record ---------------------------------------------------------------------------------

namespace {

constexpr std::int32_t kRecordVersion = 5;
constexpr std::int32_t kMaxString = 255;

// Writes a length and then the bytes, cut at 255, which is also the longest length readString
// accepts.
bool writeString(shared::CUniStream& s, const std::string& text) {
  auto n = static_cast<std::int32_t>(std::min<std::size_t>(text.size(), kMaxString));
  return shared::writeInt32(s, n) && s.Write(text.data(), n) == n;
}

// A string of length 0 leaves the field unchanged.
bool readString(shared::CUniStream& s, std::string& text) {
  std::int32_t n = 0;
  if (!shared::readInt32(s, n) || n < 0 || n > kMaxString) return false;
  if (n == 0) return true;
  std::string t(static_cast<std::size_t>(n), '\0');
  if (s.Read(t.data(), n) != n) return false;
  text = std::move(t);
  return true;
}

bool readInts(shared::CUniStream& s, std::int32_t* v, int n) {
  for (int i = 0; i < n; ++i)
    if (!shared::readInt32(s, v[i])) return false;
  return true;
}

// The count is checked before memory is reserved, and each entry has to be -1 or a valid attribute
// index. order changes only when everything has been read.
bool readOrder(shared::CUniStream& s, std::vector<std::int32_t>& order) {
  std::int32_t n = 0;
  if (!shared::readInt32(s, n) || n < 0 || n > kAttributeCount) return false;
  std::vector<std::int32_t> v(static_cast<std::size_t>(n));
  if (!readInts(s, v.data(), n)) return false;
  for (auto e : v)
    if (e < -1 || e >= kAttributeCount) return false;
  order = std::move(v);
  return true;
}

}  // namespace

// The field order is the format and has to stay in step with Read; a new field needs a new version
// number there. After the first failure ok stops further writes. All slots of path are written
// whatever pathCount says, and the styleId of a path item is not stored.
bool StyleQuery::Write(shared::CUniStream& s) const {
  bool ok = shared::writeInt32(s, kRecordVersion);
  for (auto* arr : {&groupLevel, &filterValue, &selectionValue})
    for (auto v : *arr) ok = ok && shared::writeInt32(s, v);
  ok = ok && shared::writeInt32(s, filtersOff ? 1 : 0);
  for (const auto& p : path)
    ok = ok && shared::writeInt32(s, p.kind) && shared::writeInt32(s, p.bits.Raw()) && shared::writeInt32(s, p.value) &&
         writeString(s, p.text);
  ok = ok && shared::writeInt32(s, pathCount) && shared::writeInt32(s, patternId) &&
       shared::writeInt32(s, styleLevel) && shared::writeInt32(s, expandLevel) && writeString(s, nameFilter) &&
       shared::writeInt32(s, joinFlags) && writeString(s, selectionName) && shared::writeInt32(s, selectionJoinFlags) &&
       shared::writeInt32(s, selectedLabel) && shared::writeInt32(s, selectedStyleId) &&
       shared::writeInt32(s, selectionBits.Raw()) && shared::writeInt32(s, groupCount());
  for (auto v : groupOrder) ok = ok && shared::writeInt32(s, v);
  ok = ok && shared::writeInt32(s, sortCount());
  for (auto v : sortOrder) ok = ok && shared::writeInt32(s, v);
  return ok;
}

bool StyleQuery::Read(shared::CUniStream& s) {
  // Everything is read into a copy that replaces this object at the very end, so a failed read
  // leaves the query as it was, though the stream has moved on. Fields that the record lacks keep
  // their present values.
  StyleQuery q = *this;
  std::int32_t version = 0;
  if (!shared::readInt32(s, version) || version < 1 || version > kRecordVersion) return false;
  if (!readInts(s, q.groupLevel.data(), kAttributeCount) || !readInts(s, q.filterValue.data(), kAttributeCount) ||
      !readInts(s, q.selectionValue.data(), kAttributeCount))
    return false;
  if (version >= 2) {
    std::int32_t off = 0;
    if (!shared::readInt32(s, off)) return false;
    q.filtersOff = off != 0;
  }
  // Records up to version 2 hold indexes 3 and 8 the other way round, so the arrays are exchanged
  // here and the bits of the path items below.
  if (version <= 2) {
    std::swap(q.filterValue[3], q.filterValue[8]);
    std::swap(q.selectionValue[3], q.selectionValue[8]);
    std::swap(q.groupLevel[3], q.groupLevel[8]);
  }
  for (auto& p : q.path) {
    std::int32_t bits = 0;
    if (!shared::readInt32(s, p.kind) || !shared::readInt32(s, bits) || !shared::readInt32(s, p.value) ||
        !readString(s, p.text))
      return false;
    p.bits = AttributeBits(bits);
    if (version <= 2) p.bits.Swap(3, 8);
  }
  std::int32_t bits = 0;
  if (!shared::readInt32(s, q.pathCount) || q.pathCount < 0 || q.pathCount > kMaxPath ||
      !shared::readInt32(s, q.patternId) || !shared::readInt32(s, q.styleLevel) ||
      !shared::readInt32(s, q.expandLevel) || !readString(s, q.nameFilter) || !shared::readInt32(s, q.joinFlags) ||
      !readString(s, q.selectionName) || !shared::readInt32(s, q.selectionJoinFlags) ||
      !shared::readInt32(s, q.selectedLabel) || !shared::readInt32(s, q.selectedStyleId) ||
      !shared::readInt32(s, bits) || !readOrder(s, q.groupOrder) || !readOrder(s, q.sortOrder))
    return false;
  q.selectionBits = AttributeBits(bits);
  // Equal to the group count is allowed: levelsOf then adds the style level at the end.
  if (q.styleLevel < 0 || q.styleLevel > q.groupCount()) return false;
  // In records up to version 3 a negative value is no condition, whereas Where would now take it
  // as an exact key.
  if (version <= 3)
    for (auto* arr : {&q.filterValue, &q.selectionValue})
      for (auto& v : *arr)
        if (v < 0) v = AnyValue;
  // Up to version 4 zero or less meant nothing was selected. Label 0 now asks for patterns without
  // a label, so the old value has to become AnyValue.
  if (version <= 4) {
    if (q.selectedLabel <= 0) q.selectedLabel = AnyValue;
    if (q.selectedStyleId <= 0) q.selectedStyleId = AnyValue;
  }
  *this = std::move(q);
  return true;
}

// The result of Write is dropped here, as is that of Read in the operator below, which leaves q
// unchanged on failure. Call Write or Read directly where the outcome matters.
shared::CUniStream& operator<<(shared::CUniStream& s, const StyleQuery& q) {
  q.Write(s);
  return s;
}

shared::CUniStream& operator>>(shared::CUniStream& s, StyleQuery& q) {
  q.Read(s);
  return s;
}

}  // namespace zk::accomp
