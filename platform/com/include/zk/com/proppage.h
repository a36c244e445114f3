#pragma once
// Property pages: ISpecifyPropertyPages, IPropertyPage, IPropertyPageSite with the usual slot
// order. The parent of a page window is a QWidget.
#include <cstdint>

#include "zk/com/unknown.h"

class QWidget;

namespace zk::com {

inline constexpr IID IID_ISpecifyPropertyPages =
    makeGuid(0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr IID IID_IPropertyPageSite =
    makeGuid(0xB196B28C, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});
inline constexpr IID IID_IPropertyPage =
    makeGuid(0xB196B28D, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07});

using LCID = DWORD;
using OLECHAR = char16_t;

struct RECT {
  std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};
struct SIZE {
  std::int32_t cx = 0, cy = 0;
};
// A keyboard message offered to a page (the key and its modifiers as Qt gives them).
struct MSG {
  QWidget* window = nullptr;
  std::uint32_t type = 0;
  int key = 0;
  int modifiers = 0;
};

// Counted array of class ids; elements come from task memory and the receiver frees them.
struct CAUUID {
  std::uint32_t cElems = 0;
  Guid* pElems = nullptr;
};

struct PROPPAGEINFO {
  std::uint32_t cb = 0;
  OLECHAR* pszTitle = nullptr;  // task memory, freed by the receiver
  SIZE size;
  OLECHAR* pszDocString = nullptr;
  OLECHAR* pszHelpFile = nullptr;
  DWORD dwHelpContext = 0;
};

// Show commands.
enum : std::int32_t {
  SW_HIDE = 0,
  SW_SHOWNORMAL = 1,
  SW_SHOWMINIMIZED = 2,
  SW_MAXIMIZE = 3,
  SW_SHOWNOACTIVATE = 4,
  SW_SHOW = 5,
};

// Status flags of IPropertyPageSite::OnStatusChange.
enum : DWORD { PROPPAGESTATUS_DIRTY = 1, PROPPAGESTATUS_VALIDATE = 2, PROPPAGESTATUS_CLEAN = 4 };

class ISpecifyPropertyPages : public IUnknown {
 public:
  virtual HRESULT GetPages(CAUUID* pages) = 0;

 protected:
  ~ISpecifyPropertyPages() = default;
};

class IPropertyPageSite : public IUnknown {
 public:
  virtual HRESULT OnStatusChange(DWORD flags) = 0;
  virtual HRESULT GetLocaleID(LCID* out) = 0;
  virtual HRESULT GetPageContainer(IUnknown** out) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPageSite() = default;
};

class IPropertyPage : public IUnknown {
 public:
  virtual HRESULT SetPageSite(IPropertyPageSite* site) = 0;
  virtual HRESULT Activate(QWidget* parent, const RECT* rect, BOOL modal) = 0;
  virtual HRESULT Deactivate() = 0;
  virtual HRESULT GetPageInfo(PROPPAGEINFO* info) = 0;
  virtual HRESULT SetObjects(ULONG count, IUnknown** objects) = 0;
  virtual HRESULT Show(std::int32_t cmd) = 0;
  virtual HRESULT Move(const RECT* rect) = 0;
  virtual HRESULT IsPageDirty() = 0;
  virtual HRESULT Apply() = 0;
  virtual HRESULT Help(const OLECHAR* helpDir) = 0;
  virtual HRESULT TranslateAccelerator(MSG* msg) = 0;

 protected:
  ~IPropertyPage() = default;
};

}  // namespace zk::com
