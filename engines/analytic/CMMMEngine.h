#pragma once
// The mode propagation engine of the analytic models: MMI couplers by guided-
// mode propagation, star couplers and arrayed-waveguide gratings by Gaussian
// beams (VUZIDE kernels). One run frame serves the three models: result files,
// polarisations, structure-scan and wavelength loops, index checks, kernel
// messages, cancel and clean-up; each model reads its layout and calls its kernels.

#include <string>

#include "host/CEngine.h"

class TCDeviceData;

class TCMMMEngine : public TCEngine {
    VYR_CLASS(TCMMMEngine, TCEngine)

public:
    TCMMMEngine() = default;

    // items[0] is the device; by its component code the MMI, star-coupler or
    // AWG model; no list for other codes.
    std::optional<TResultFileList> Execute(const TEngineItems& items) override;

    std::optional<TResultFileList> MMICalculation(const TEngineItems& items);
    std::optional<TResultFileList> StarCalculation(const TEngineItems& items);
    std::optional<TResultFileList> AWGCalculation(const TEngineItems& items);
};

// Texts the engine shows.
inline constexpr const char* kZeroIndexText = "MMM index check: There's zero in the cladding or core index";
inline constexpr const char* kCoreNotAboveText =
    "MMM index check: The core index is less or equal to the cladding index";
inline constexpr const char* kBadIdText = "MMM data check:Id should be 2 or 4";
inline constexpr const char* kIndexOrderText = "MMM data check:index should satisfy nf>ns>=nc";
inline constexpr const char* kCutOffText = "MMM data check: fundamental mode cutoff";
inline constexpr const char* kReflectionText =
    "MMI analytical engine with reflection hasn't implemented in version 1.0";
inline constexpr const char* kMMMErrorText = "There are some errors during 2D MMM simulation. (";
inline constexpr const char* kGBMErrorText = "There are some errors during 2D GBM simulation";
inline constexpr const char* kMissingPortText = "MMM data check: the device lacks port ";
