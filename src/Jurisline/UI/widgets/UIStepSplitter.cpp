#include "Jurisline/UI/widgets/UIStepSplitter.h"
