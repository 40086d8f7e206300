#include "CFfmpegEncoder.h"
