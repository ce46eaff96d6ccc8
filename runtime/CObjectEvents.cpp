/*
 * Holds the single definition of the extern error tables, so all units share the same vectors.
 */
#include "runtime/CObjectEvents.h"

TASErrors TASGeneralErrors;
TASErrors TAStorageErrors;
TASErrors TASEngineErrors;
TASErrors TASImageErrors;
TASErrors TASProjectErrors;
