#include "host/VYRBase.h"

#include "host/VYRPersistent.h"

bool ClassParentIs(const TVYRPersistent* object, TVYRClass cls)
{
    return object != nullptr && cls != nullptr && object->InheritsFrom(cls);
}
