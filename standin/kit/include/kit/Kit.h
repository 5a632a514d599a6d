// The document kit: documents of materials with shader trees, saved as a document
// file the host loads. Include this header for all of it.
#pragma once

#include "kit/KitBase.h"
#include "kit/KitCustomData.h"
#include "kit/KitHooks.h"
#include "kit/KitNodeData.h"
#include "kit/KitNodes.h"
#include "kit/KitString.h"
#include "kit/KitVariant.h"
