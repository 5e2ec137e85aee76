#include "Jurisline/UI/UIStepSplitter.h"
