#pragma once
// Cyclet's about box picture and credits (the box itself is the shared one).
#include "zk/shared/about_dlg.h"

namespace zk::cyclet {

const shared::AboutContent& aboutContent();

}  // namespace zk::cyclet
