/*
 * Connects the host's filter calls to the shared parameters. Connecting installs a tempo clock
 * there, processing reads setting and clock through them, and loading or saving moves the setting
 * through its 8-byte stream form. A loaded state is published first and the page told afterwards,
 * so the page reads the new values.
 */
#include "zk/evenor/evenor.h"

#include <array>

#include "zk/evenor/processing.h"
#include "zk/evenor/prop_page.h"
#include "zk/shared/streams.h"

namespace zk::evenor {

CEvenor::CEvenor() : FilterBase(CLSID_Evenor, CLSID_EvenorPropPage) {}

CEvenor::~CEvenor() = default;

com::HRESULT CEvenor::Connect(com::IUnknown* context) {
  // Dropping the old clock first means that a null context, or services without a tempo map, leave
  // the filter in its unconnected state.
  params_.setClock(nullptr);
  if (!context) return com::S_OK;
  mfx::HostServicesSnapshot services = mfx::HostServices::share(context);
  // HostTempoClock dereferences the tempo pointer without a check, so it is made only when there
  // is one. It then keeps the service set alive.
  if (services->tempo) params_.setClock(std::make_shared<HostTempoClock>(std::move(services)));
  // Connect gives up one reference on a non-null context, after the services have been taken from
  // it.
  context->Release();
  return com::S_OK;
}

com::HRESULT CEvenor::Disconnect() {
  params_.setClock(nullptr);
  return FilterBase::Disconnect();
}

com::HRESULT CEvenor::ProcessEvents(std::int32_t, std::int32_t, mfx::IHostEventQueue* in, mfx::IHostEventQueue* out) {
  processEvents(params_, in, out);
  return com::S_OK;
}

com::HRESULT CEvenor::Load(com::IStream* stream) {
  if (!stream) return com::E_POINTER;
  std::array<std::uint8_t, kStreamSize> buf{};
  shared::CUniIStream in(stream);
  // A short read returns before anything is stored, so the current setting survives. The stream's
  // own error is preferred; a stream that merely ended gives STG_E_READFAULT.
  if (!shared::readExact(in, buf.data(), static_cast<std::int32_t>(buf.size())))
    return com::FAILED(in.lastError()) ? in.lastError() : com::STG_E_READFAULT;
  const std::optional<Setting> s = decodeSetting(buf);
  if (!s) return com::E_FAIL;
  params_.setSetting(*s);
  // The host may load on any thread: the page refreshes on the window thread.
  tellPage([](frame::PageBase& page) {
    if (auto* p = dynamic_cast<CEvenorPropPage*>(&page)) p->refreshFromFilter();
  });
  return com::S_OK;
}

com::HRESULT CEvenor::Save(com::IStream* stream, com::BOOL) {
  if (!stream) return com::E_POINTER;
  const Bytes bytes = encodeSetting(params_.setting());
  com::ULONG n = 0;
  const com::HRESULT r = stream->Write(bytes.data(), static_cast<com::ULONG>(bytes.size()), &n);
  if (com::FAILED(r)) return r;
  // A stream may report success and still write fewer than 8 bytes; that counts as a failure.
  return n == bytes.size() ? com::S_OK : com::STG_E_WRITEFAULT;
}

com::HRESULT CEvenor::GetSizeMax(std::uint64_t* size) {
  if (!size) return com::E_POINTER;
  *size = kStreamSize;
  return com::S_OK;
}

}  // namespace zk::evenor
