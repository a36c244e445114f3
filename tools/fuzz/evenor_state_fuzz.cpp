// Evenor's stored state on any input: Load refuses damage without a change; what it accepts is a
// setting in range that saves back to bytes that load and save to the same bytes again, and notes
// played through it get a length that is never negative.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fake_host.h"
#include "zk/com/stream.h"
#include "zk/evenor/evenor.h"

namespace {

using namespace zk;
using namespace zk::evenor;

void check(bool ok) {
  if (!ok) std::abort();
}

struct Rig {
  test::FakeTempoClock clock{test::TestClock(480, {{0, 120.0}, {960, 60.0}})};
  CEvenor* filter = new CEvenor;
  Rig() {
    test::FakeContext context(&clock);
    context.AddRef();  // the reference the filter releases
    check(filter->Connect(&context) == com::S_OK);
  }
  ~Rig() { filter->Release(); }
};

std::vector<std::uint8_t> save(CEvenor& f) {
  auto s = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create());
  check(f.Save(s.get(), 1) == com::S_OK);
  return s->data();
}

com::HRESULT load(CEvenor& f, std::vector<std::uint8_t> bytes) {
  auto s = com::ComPtr<com::MemoryStream>::attach(com::MemoryStream::create(std::move(bytes)));
  return f.Load(s.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Rig rig;
  CEvenor& f = *rig.filter;
  const auto before = save(f);
  if (load(f, std::vector<std::uint8_t>(data, data + size)) != com::S_OK) {
    check(save(f) == before);  // a refused state changes nothing
    return 0;
  }
  const Setting s = f.params().setting();
  check(s.value >= 0 && s.units >= 0 && s.units < kUnitsCount);
  check(s.units != kNotes || s.value <= kLastNoteIndex);
  const auto once = save(f);
  check(load(f, once) == com::S_OK);
  check(save(f) == once);

  test::FakeQueue in, out;
  in.events = {test::note(0, 60, 100), test::note(960, 62, 100), test::note(1 << 28, 64, 100)};
  check(f.ProcessEvents(0, 1 << 28, &in, &out) == com::S_OK);
  check(out.events.size() == in.events.size());
  for (const auto& e : out.events) check(e.duration >= 0);
  return 0;
}
