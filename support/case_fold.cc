#include "support/case_fold.h"
