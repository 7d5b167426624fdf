// Letter case in path comparisons. Written by the grid-collation change.
#pragma once
