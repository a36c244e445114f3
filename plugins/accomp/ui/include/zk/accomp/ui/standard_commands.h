#pragma once
// Command ids of the standard File, Edit, Window and Help menu entries that the plug-in's windows
// share.
namespace zk::accomp {

inline constexpr int kCmdPrint = 57607;
inline constexpr int kCmdPrintPreview = 57609;
inline constexpr int kCmdDelete = 57632;
inline constexpr int kCmdCopy = 57634;
inline constexpr int kCmdCut = 57635;
inline constexpr int kCmdPaste = 57637;
inline constexpr int kCmdSelectAll = 57642;
inline constexpr int kCmdUndo = 57643;
inline constexpr int kCmdRedo = 57644;
inline constexpr int kCmdHelpTopics = 57667;
inline constexpr int kCmdContextHelp = 57669;
inline constexpr int kCmdHelp = 57670;
inline constexpr int kCmdNextPane = 57680;
inline constexpr int kCmdPrevPane = 57681;

// The standard Edit entries' ids lie in this range.
inline constexpr int kCmdEditFirst = kCmdDelete;
inline constexpr int kCmdEditLast = kCmdRedo;

}  // namespace zk::accomp
