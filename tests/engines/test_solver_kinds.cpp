// Every solver kind of the table has its engine in the module: the module
// (libdudiv.so, loaded as the host program loads it) builds an engine with the
// kind's caption for every kind the table gives a caption, and none for the
// others. An engine folder's static registrar that the linker dropped, or a
// kind added to the table without its folder, fails here.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <memory>

#include "datamodel/SolverKinds.h"
#include "host/CEngine.h"
#include "tests/engines/EngineRunSupport.h"

namespace {

using EngineMakerFn = TCEngine* (*)(int);

class Module {
public:
    Module() : handle_(dlopen((enginerun::BinDir() / "libdudiv.so").c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~Module()
    {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    // TCEMUtil::EngineMaker(int) of the module.
    EngineMakerFn EngineMaker() const
    {
        return handle_ != nullptr ? reinterpret_cast<EngineMakerFn>(dlsym(handle_, "_ZN8TCEMUtil11EngineMakerEi"))
                                  : nullptr;
    }

private:
    void* handle_;
};

TEST(SolverKinds, TheModuleBuildsAnEngineForEveryKindWithACaption)
{
    const Module module;
    const EngineMakerFn engineMaker = module.EngineMaker();
    ASSERT_NE(engineMaker, nullptr) << dlerror();
    for (const TSSolverKind& kind : SolverKinds()) {
        std::unique_ptr<TCEngine> engine(engineMaker(kind.EngineKind));
        if (kind.Caption == nullptr) {
            EXPECT_EQ(engine, nullptr) << "kind " << kind.EngineKind;
            continue;
        }
        ASSERT_NE(engine, nullptr) << "kind " << kind.EngineKind << " (" << kind.Caption << ") has no engine";
        EXPECT_EQ(engine->Caption, kind.Caption);
    }
    EXPECT_EQ(std::unique_ptr<TCEngine>(engineMaker(ekNone)), nullptr);
}

}  // namespace
