// Everything a kernel may use, in one include: the CUDA language itself (qualifiers, vector types,
// the built-in indices), frames and their index helpers, textures, tables passed by value, the
// integer arithmetic and the maths that give the same bits on every backend, and the lane-generic
// form.
#pragma once

#include "language/Arithmetic.h"
#include "language/Cuda.h"
#include "language/Frame.h"
#include "language/Lanes.h"
#include "language/Maths.h"
#include "language/Table.h"
#include "language/Texture.h"
