#pragma once
// Everything of our COM layer.
#include "zk/com/guid.h"
#include "zk/com/hresult.h"
#include "zk/com/persist.h"
#include "zk/com/proppage.h"
#include "zk/com/stream.h"
#include "zk/com/taskmem.h"
#include "zk/com/unknown.h"
