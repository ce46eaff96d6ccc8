/*
 * Answers class-ancestry questions through the object's virtual InheritsFrom, tolerating null
 * arguments.
 */
#include "runtime/VYRBase.h"

#include "runtime/VYRPersistent.h"

bool ClassParentIs(const TVYRPersistent* object, TVYRClass cls)
{
    // The null test must come first, since InheritsFrom is dispatched through the object.
    return object != nullptr && cls != nullptr && object->InheritsFrom(cls);
}
