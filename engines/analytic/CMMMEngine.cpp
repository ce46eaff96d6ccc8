/*
 * Runs the mode propagation and Gaussian-beam models of multimode couplers, star couplers and
 * arrayed-waveguide gratings. Execute picks a model class by component code, RunModel builds it
 * for the device, and RunOnFrame drives it through the scan points and polarisations, either as an
 * S-parameter sweep or as a single field map. At each scan point ReadScanPoint must come first,
 * since the matrix order, the field size and the kernel calls use the tables it fills. The kernels
 * report through a status number, which ShowKernelStatus turns into a message and a failed run.
 */
#include "engines/analytic/CMMMEngine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

#include "datamodel/CBaseSolverPar.h"
#include "datamodel/CDeviceData.h"
#include "datamodel/CPortData.h"
#include "datamodel/ResultHeaderFiller.h"
#include "engines/analytic/CAnalyticEngine.h"
#include "host/CEngineInputCheck.h"
#include "host/CEngineRunFrame.h"
#include "kernels/vuzide/vuzide.h"
#include "kernels/zoriv/zoriv.h"
#include "platform/MessageBox.h"

namespace {

using Complex = std::complex<double>;

double Var(const TCDeviceData& device, const std::string& name)
{
    return static_cast<double>(device.TopView->GetVarValue(name, 0.0));
}

// Port j (0-based, the port numbered j + 1); a missing port ends the run.
TCPortData& PortAt(const TCDeviceData& device, int j)
{
    // The exception leaves ReadScanPoint and is caught in RunOnFrame, which fails the run with its
    // message.
    TCPortData* port = device.GetPort(j);
    if (port == nullptr) throw std::runtime_error(std::string(kMissingPortText) + std::to_string(j + 1));
    return *port;
}

// The MMI kernels' width rule: a width just below 4 is taken as 4.0001.
double MmiWidthRule(double w) { return (w > 3.999 && w < 4.0001) ? 4.0001 : w; }

int LargerPortCount(int nIn, int nOut) { return std::max(nIn, nOut); }

// Global (1-based) number of the launched mode.
int LaunchIndex(const std::vector<int>& modes, int port, int mode)
{
    // Modes are counted through the ports in order. With mode counts 2, 3, 1, mode 0 of port 2 is
    // number 1 + 2 + 3 = 6.
    int index = mode + 1;
    for (int j = 0; j < port && j < static_cast<int>(modes.size()); ++j) index += modes[j];
    return index;
}

// The model of the MMI coupler. It describes each port by mode count, width and position, and the
// kernels return the S matrix over all port modes or the field of one launched mode.
class TMmiModel : public TMMMModel {
public:
    TMmiModel(const TCDeviceData& device, const TCBaseSolverPar& solver)
        : nIn_(device.TopView->InputPortCount), nOut_(device.TopView->OutputPortCount), solver_(solver)
    {
    }

    void ReadScanPoint(TCDeviceData& device) override
    {
        L_ = Var(device, "L");
        W_ = MmiWidthRule(Var(device, "W"));
        L1_ = Var(device, "L1");
        L2_ = Var(device, "L2");
        // Without an OverSize the window width is 0.
        Wd_ = device.OverSize ? device.OverSize->GetYSize() : 0.0;
        const int ports = nIn_ + nOut_;
        // The tables are rebuilt from zero at each scan point, and so is the mode total q_, which
        // would otherwise grow from point to point.
        modes_.assign(ports, 0);
        widths_.assign(ports, 0.0);
        positions_.assign(ports, 0.0);
        q_ = 0;
        for (int j = 0; j < ports; ++j) {
            const TCPortData& port = PortAt(device, j);
            modes_[j] = port.ModeCount;
            widths_[j] = MmiWidthRule(static_cast<double>(port.GetPortWidth()));
            // Port distances count from the edge of the window, while the kernels get them from
            // the edge of the multimode region. With a window of 20, W = 10 and a distance of 10,
            // the position is 10 - 5 = 5. W_ already carries the width rule here, so it has to be
            // set before the loop.
            positions_[j] = static_cast<double>(port.GetPortDistance()) - (Wd_ - W_) * 0.5;
            q_ += modes_[j];
        }
    }

    int Order() const override { return q_; }

    int SParameters(TCEngine& engine, int id, double lambda, double nc, double ns, TComplexValues& s) override
    {
        const int larger = LargerPortCount(nIn_, nOut_);
        // The larger side of the coupler sets the sampling: 3 inputs and 5 outputs count as 5 and
        // use 1200 samples.
        const int samples = larger < 4    ? 600
                            : larger < 8  ? 1200
                            : larger < 16 ? 6000
                            : larger < 32 ? 12000
                            : larger < 64 ? 24000
                                          : 48000;
        engine.SendProgress(0);
        int status = 0;
        // The standard lays out a complex array as pairs of real and imaginary part, so the kernel
        // can fill it as doubles. The caller has sized s to Order() squared.
        auto* out = reinterpret_cast<double*>(s.data());
        if (solver_.Reflection != 0) {
            plat::ShowMessage(kReflectionText);
            MPA_MMI_COS(&nc, &ns, &id, &lambda, &Wd_, &samples, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_, modes_.data(),
                        widths_.data(), positions_.data(), &q_, out, &status);
        } else {
            MPA_MMI(&nc, &ns, &id, &lambda, &Wd_, &samples, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_, modes_.data(),
                    widths_.data(), positions_.data(), &q_, out, &status);
        }
        engine.SendProgress(80);
        return status;
    }

    void ReportPoint(TCEngine& engine, int p) override
    {
        // The task bar is set close to its end after each wavelength, because SParameters starts
        // it again at 0; progress over the sweep shows in the item bar.
        engine.SendProgressOnChange(99);
        engine.SendItemProgressOnChange(p);
    }

    int FieldPoints() const override
    {
        // The same number serves both directions, so the field grows with its square: 200 points
        // mean 40000 values.
        const int larger = LargerPortCount(nIn_, nOut_);
        return larger < 16 ? 200 : larger < 32 ? 400 : larger < 64 ? 600 : 800;
    }
    double FieldLength() const override { return L1_ + L2_ + L_; }
    double FieldWidth() const override { return Wd_; }

    int Field(TCEngine& engine, int id, double lambda, double nc, double ns, int points, TComplexValues& field) override
    {
        // A status of 0 on cancel keeps ShowKernelStatus from showing a message for a run the user
        // has stopped.
        if (engine.Cancel) return 0;
        // The solver counts ports and modes from 0, the kernel from 1. This kernel takes them as
        // two numbers, whereas the star kernels take one global mode number.
        const int port = solver_.InputPort + 1, mode = solver_.Mode + 1;
        engine.SendProgress(10);
        engine.SendItemProgress(50);
        int status = 0;
        auto* out = reinterpret_cast<double*>(field.data());
        if (solver_.Reflection != 0) {
            plat::ShowMessage(kReflectionText);
            MPA_MMI_COS_FIELD(&nc, &ns, &id, &lambda, &Wd_, &points, &points, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_,
                              modes_.data(), widths_.data(), positions_.data(), &q_, &port, &mode, out, &status);
        } else {
            MPA_MMI_FIELD(&nc, &ns, &id, &lambda, &Wd_, &points, &points, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_,
                          modes_.data(), widths_.data(), positions_.data(), &q_, &port, &mode, out, &status);
        }
        engine.SendProgress(95);
        engine.SendItemProgress(50);
        return engine.Cancel ? 0 : status;
    }

private:
    int nIn_, nOut_;
    const TCBaseSolverPar& solver_;
    double L_ = 0, W_ = 0, L1_ = 0, L2_ = 0, Wd_ = 0;
    std::vector<int> modes_;
    std::vector<double> widths_, positions_;
    int q_ = 0;
};

// The model of the star couplers. Unlike the MMI model it measures port positions from the middle
// of the window and gives each port an offset and a focal length of its own.
class TStarModel : public TMMMModel {
public:
    TStarModel(const TCDeviceData& device, const TCBaseSolverPar& solver)
        : code_(device.TopView->ComponentCode),
          nIn_(device.TopView->InputPortCount),
          nOut_(device.TopView->OutputPortCount),
          solver_(solver)
    {
    }

    void ReadScanPoint(TCDeviceData& device) override
    {
        Wd_ = device.OverSize ? device.OverSize->GetYSize() : 0.0;
        L_ = Var(device, "L");
        W_ = Var(device, "W");
        L1_ = Var(device, "L1");
        L2_ = Var(device, "L2");
        const int ports = nIn_ + nOut_;
        modes_.assign(ports, 0);
        widths_.assign(ports, 0.0);
        zeros_.assign(ports, 0.0);
        positions_.assign(ports, 0.0);
        offsets_.assign(ports, 0.0);
        focal_.assign(ports, 0.0);
        q_ = 0;
        for (int j = 0; j < ports; ++j) {
            const TCPortData& port = PortAt(device, j);
            modes_[j] = port.ModeCount;
            widths_[j] = static_cast<double>(port.GetPortWidth());
            // A distance of 12 in a window of 20 becomes a position of 2; ports below the middle
            // get negative positions.
            positions_[j] = static_cast<double>(port.GetPortDistance()) - Wd_ * 0.5;
            // Variable names count ports from 1, so port index 0 reads D1 and Lf1.
            offsets_[j] = Var(device, "D" + std::to_string(j + 1));
            focal_[j] = Var(device, "Lf" + std::to_string(j + 1));
            q_ += modes_[j];
        }
    }

    int Order() const override { return q_; }

    int SParameters(TCEngine&, int id, double lambda, double nc, double ns, TComplexValues& s) override
    {
        // At least one entry is kept, so the kernel gets a valid pointer even when no port has a
        // mode.
        TComplexValues vector(static_cast<std::size_t>(std::max(q_, 1)), 0.0);
        int status = 0;
        const int samples = 400;
        auto* out = reinterpret_cast<double*>(s.data());
        auto* pv = reinterpret_cast<double*>(vector.data());
        switch (code_) {
        // GAU_STAR1 takes one more table than the other two kernels, between the widths and the
        // positions; zeros_ fills it.
        case 1016001:
        case 1016003:
            GAU_STAR1(&nc, &ns, &id, &lambda, &Wd_, &samples, &samples, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_,
                      modes_.data(), widths_.data(), zeros_.data(), positions_.data(), offsets_.data(), focal_.data(),
                      &q_, pv, out, &status);
            break;
        case 1016005:
            GAU_STAR3(&nc, &ns, &id, &lambda, &Wd_, &samples, &samples, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_,
                      modes_.data(), widths_.data(), positions_.data(), offsets_.data(), focal_.data(), &q_, pv, out,
                      &status);
            break;
        case 1016007:
            GAU_STAR4(&nc, &ns, &id, &lambda, &Wd_, &samples, &samples, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_,
                      modes_.data(), widths_.data(), positions_.data(), offsets_.data(), focal_.data(), &q_, pv, out,
                      &status);
            break;
        default: break;  // no model for this code: a line of zeros
        }
        return status;
    }

    void ReportPoint(TCEngine& engine, int p) override
    {
        engine.SendProgressOnChange(p);
        engine.SendItemProgressOnChange(p);
    }

    int FieldPoints() const override
    {
        const int larger = LargerPortCount(nIn_, nOut_);
        return larger < 8 ? 200 : larger < 16 ? 300 : larger < 32 ? 400 : larger < 64 ? 600 : 800;
    }
    double FieldLength() const override { return L1_ + L2_ + L_; }
    double FieldWidth() const override { return Wd_; }

    int Field(TCEngine& engine, int id, double lambda, double nc, double ns, int points, TComplexValues& field) override
    {
        const int launch = LaunchIndex(modes_, solver_.InputPort, solver_.Mode);
        int status = 0;
        auto* out = reinterpret_cast<double*>(field.data());
        // The three field kernels take the same arguments, so one generic lambda calls whichever
        // fits the code. A code without a kernel leaves the field at zero and the status at 0.
        auto call = [&](auto kernel) {
            kernel(&nc, &ns, &id, &lambda, &Wd_, &points, &points, &W_, &L_, &L1_, &L2_, &nIn_, &nOut_, modes_.data(),
                   widths_.data(), zeros_.data(), positions_.data(), offsets_.data(), focal_.data(), &q_, &launch, out,
                   &status);
        };
        if (code_ == 1016001 || code_ == 1016003)
            call(GAU_STAR1_FIELD);
        else if (code_ == 1016005)
            call(GAU_STAR3_FIELD);
        else if (code_ == 1016007)
            call(GAU_STAR4_FIELD);
        engine.SendProgress(80);
        engine.SendItemProgress(50);
        return status;
    }

private:
    int code_, nIn_, nOut_;
    const TCBaseSolverPar& solver_;
    double Wd_ = 0, L_ = 0, W_ = 0, L1_ = 0, L2_ = 0;
    std::vector<int> modes_;
    std::vector<double> widths_, zeros_, positions_, offsets_, focal_;
    int q_ = 0;
};

// One star of a grating: its port table (first side, then second side).
struct TStarTable {
    std::vector<int> Modes;
    std::vector<double> Widths, Xa, Xb, Radii;
    // Adds one entry to all the columns at once, which keeps them equally long. The order of the
    // calls fixes the row and column of each entry in the star's S matrix. An angle of 0.1 with
    // radius 1000 and focal 100 gives Xa = 0.0998 * 1100 = 109.8 and Xb = 99.8.
    void Add(int modes, double width, double radius, double theta, double focal)
    {
        Modes.push_back(modes);
        Widths.push_back(width);
        Radii.push_back(radius);
        Xa.push_back(std::sin(theta) * (radius + focal));
        Xb.push_back(std::sin(theta) * radius);
    }
    int Entries() const { return static_cast<int>(Modes.size()); }
};

// The arrayed-waveguide grating: two Gaussian-beam stars joined by P guides,
// guide g longer than guide g - 1 by dL. The input star lists the guides from P
// down to 1 (entry nIn + x is guide P - x), the output star from 1 up to P; one
// pairing (MATRIX_MATRIX_WR's) and one phase exp(-i k0 neff g dL) per guide serve
// the S-parameter run, the reflective build and the field run alike.
class TAwgModel : public TMMMModel {
public:
    TAwgModel(const TCDeviceData& device, const TCBaseSolverPar& solver)
        : code_(device.TopView->ComponentCode),
          nIn_(device.TopView->InputPortCount),
          nOutRead_(device.TopView->OutputPortCount),
          solver_(solver)
    {
        // The number of guides is read once, when the model is built, and holds for the whole run;
        // a fraction is cut off and a negative value becomes 0.
        P_ = static_cast<int>(std::trunc(Var(device, "ArrayP")));
        if (P_ < 0) P_ = 0;
    }

    void ReadScanPoint(TCDeviceData& device) override
    {
        nOutRead_ = device.TopView->OutputPortCount;
        W_ = Var(device, "W");
        Lf_ = Var(device, "Lf");
        dL_ = Var(device, "dL");
        for (int i = 0; i < 4; ++i) F_[i] = Var(device, "F" + std::to_string(i + 1));
        pol_ = static_cast<int>(std::trunc(Var(device, "AWGPol")));
        // A grating without output ports is taken as reflective: the light comes back from a
        // mirror behind the array, described by Rm and Pm.
        reflective_ = nOutRead_ == 0;
        Rm_ = reflective_ ? Var(device, "Rm") : 0.0;
        Pm_ = reflective_ ? Var(device, "Pm") : 0.0;
        const int ports = nIn_ + nOutRead_;
        std::vector<double> portWidth(ports), arc(ports);
        modes_.assign(ports, 0);
        for (int j = 0; j < ports; ++j) {
            portWidth[j] = Var(device, "W" + std::to_string(j + 1));
            arc[j] = Var(device, "Sx" + std::to_string(j + 1));
            modes_[j] = PortAt(device, j).ModeCount;
        }
        // Slot 0 stays unused, so index g matches the variable names dd1 and WW1 onwards.
        guideArc_.assign(P_ + 1, 0.0);
        guideWidth_.assign(P_ + 1, 0.0);
        for (int g = 1; g <= P_; ++g) {
            guideArc_[g] = Var(device, "dd" + std::to_string(g));
            guideWidth_[g] = Var(device, "WW" + std::to_string(g));
        }
        // A zero F1 replaces all four focal values, including those that were set: 100 for a core
        // index above 2, otherwise 500. The index must be read fresh for this choice.
        if (F_[0] == 0) {
            device.TopView->IndexCacheStale = 1;
            const double focal = device.TopView->GetWGRefrectiveIndex() > 2 ? 100.0 : 500.0;
            for (double& f : F_) f = focal;
        }
        // In a reflective grating the input ports also act as outputs, so the cascade has the same
        // shape in both cases.
        nOut_ = reflective_ ? nIn_ : nOutRead_;
        // The field block holds the output star for a forward launch of a
        // transmissive grating, else the input star.
        const bool backward = LaunchIndex(modes_, solver_.InputPort, solver_.Mode) > nIn_;
        fieldLength_ = backward || reflective_ ? F_[0] + F_[1] + Lf_ : F_[2] + F_[3] + Lf_;
        // The ports lie on an arc of half the radius of the guides' arc, and an angle is arc
        // length over radius. With Lf = 1000, a port at 50 and a guide at 100 both sit at 0.1 rad.
        // A zero Lf gives angle 0 instead of a division by zero.
        const double half = Lf_ / 2;
        in_ = TStarTable{};
        out_ = TStarTable{};
        for (int s = 0; s < nIn_; ++s) in_.Add(modes_[s], portWidth[s], half, half != 0 ? arc[s] / half : 0, F_[0]);
        for (int s = nIn_; s < nIn_ + P_; ++s) {
            // With 2 inputs and 5 guides, entry 2 is guide 5 and entry 6 is guide 1. The phase and
            // mirror code repeats this formula and must change together with it.
            const int g = nIn_ + P_ - s;
            in_.Add(1, guideWidth_[g], Lf_, Lf_ != 0 ? guideArc_[g] / Lf_ : 0, F_[1]);
        }
        for (int t = 0; t < P_; ++t) out_.Add(1, guideWidth_[t + 1], Lf_, Lf_ != 0 ? guideArc_[t + 1] / Lf_ : 0, F_[2]);
        if (!reflective_) {
            for (int t = P_; t < P_ + nOut_; ++t) {
                // The port list holds the inputs first, so with 2 inputs and 5 guides entry 5 of
                // the output star is port index 2, the first output.
                const int j = nIn_ + t - P_;
                out_.Add(modes_[j], portWidth[j], half, half != 0 ? arc[j] / half : 0, F_[3]);
            }
        }
    }

    // Every port of the grating counts with its fundamental mode.
    int Order() const override { return reflective_ ? nIn_ : nIn_ + nOut_; }

    int SParameters(TCEngine& engine, int id, double lambda, double nc, double ns, TComplexValues& s) override
    {
        if (code_ != 1028001 || (pol_ != 0 && pol_ != 1)) return 0;  // no model: a line of zeros
        const double k0 = 2.0 * M_PI / lambda;
        // The input star has the input ports followed by the guides, the output star the guides
        // followed by the output ports. Each S matrix is square over all entries of its star.
        const int n1 = nIn_ + P_, n2 = P_ + nOut_;
        TComplexValues s1(static_cast<std::size_t>(n1) * n1), s2(static_cast<std::size_t>(n2) * n2), u1(n1),
            u2(std::max(n2, 1));
        int status = 0;
        const int samples1 = 400, samples2 = 1;
        double window = 1.5 * W_;
        engine.SendProgress(0);
        CallStar(GAU_STAR4, in_, nc, ns, id, lambda, window, samples1, samples2, F_[0], F_[1], nIn_, P_, u1, s1,
                 status);
        // Only 1, 2 and 3 are treated as failures, the same values for which ShowKernelStatus
        // shows a message. The return skips the work that would build on a failed star.
        if (status == 1 || status == 2 || status == 3) return status;
        engine.SendProgress(40);

        std::vector<double> mean(n1, 0.0);  // the guide index of each input-star entry
        const bool converting = pol_ == 1 && !reflective_;
        if (converting) {
            // The array swaps the polarisation, so each guide gets the mean of its two indices:
            // 1.46 and 1.45 give 1.455. The new id also stays in force for the output star below,
            // which works in the converted polarisation.
            id = id == 2 ? 4 : 2;
            for (int s = nIn_; s < n1; ++s) {
                const int g = nIn_ + P_ - s;
                mean[s] = 0.5 * (u1[s].real() + GuideIndex(id, nc, ns, guideWidth_[g], lambda));
            }
        } else {
            for (int s = nIn_; s < n1; ++s) mean[s] = u1[s].real();
        }
        // A reflective grating's light passes each guide twice: the mirror is
        // built from the phased star, so the cascade holds the round trip.
        ApplyArrayPhase(k0, mean, s1);
        if (reflective_) MirrorStar(s1, s2);
        if (!reflective_)
            CallStar(GAU_STAR4A, out_, nc, ns, id, lambda, window, samples1, samples2, F_[2], F_[3], P_, nOut_, u2, s2,
                     status);
        if (status == 1 || status == 2 || status == 3) return status;
        const int total = nIn_ + nOut_;
        TComplexValues cascade(static_cast<std::size_t>(total) * total);
        // Joins the two stars over their P shared guides. The result covers inputs and outputs
        // together, so it has nIn + nOut rows.
        MATRIX_MATRIX_WR(&nIn_, &P_, &nOut_, reinterpret_cast<double*>(s1.data()), reinterpret_cast<double*>(s2.data()),
                         reinterpret_cast<double*>(cascade.data()));
        if (reflective_) {
            // Only the block from the inputs to the mirrored inputs is the answer. With 2 inputs
            // the cascade is 4 by 4, and entries 2, 3, 6 and 7 fill the 2 by 2 result.
            for (int r = 0; r < nIn_; ++r)
                for (int c = 0; c < nIn_; ++c)
                    s[static_cast<std::size_t>(r) * nIn_ + c] = cascade[static_cast<std::size_t>(r) * total + nIn_ + c];
        } else {
            s = cascade;
        }
        return status;
    }

    void ReportPoint(TCEngine& engine, int p) override
    {
        engine.SendProgressOnChange(100);
        engine.SendItemProgressOnChange(p);
    }

    int FieldPoints() const override { return 400; }
    double FieldLength() const override { return fieldLength_; }
    // This must stay the same window that Field hands to the kernels, as the width axis of the
    // field file is made from it.
    double FieldWidth() const override { return 1.5 * W_; }

    int Field(TCEngine& engine, int id, double lambda, double nc, double ns, int points, TComplexValues& field) override
    {
        (void)ns;
        engine.SendProgress(5);
        const int launch = LaunchIndex(modes_, solver_.InputPort, solver_.Mode);
        const double k0 = 2.0 * M_PI / lambda;
        const int n1 = nIn_ + P_, n2 = P_ + nOut_;
        TComplexValues arr(std::max(P_, 1)), u1(n1), u2(std::max(n2, 1));
        double window = 1.5 * W_;
        int status = 0;
        auto* out = reinterpret_cast<double*>(field.data());
        const bool backward = launch > nIn_ && !reflective_;
        if (backward) {
            engine.SendProgress(10);
            // In the output star the guides come before the ports. With 2 inputs and 5 guides,
            // launch 3, the first output, becomes entry 3 + 5 - 2 = 6, counted from 1.
            const int entry = launch + P_ - nIn_;
            const int entries = n2;
            GAU_STAR4C(&nc, &ns, &id, &lambda, &window, &points, &points, &W_, &Lf_, &F_[2], &F_[3], &P_, &nOut_,
                       out_.Modes.data(), out_.Widths.data(), out_.Xa.data(), out_.Xb.data(), out_.Radii.data(),
                       &entries, &entry, reinterpret_cast<double*>(u2.data()), reinterpret_cast<double*>(arr.data()),
                       &status);
            for (int x = 0; x < P_; ++x) {
                const int g = x + 1;
                // The output star lists the guides upwards and the input star downwards, so the
                // order is turned round here. With 2 inputs and 5 guides, guide 1 goes from index
                // 0 to index 6. The real part of u2 is the guide's index, as returned by the
                // kernel.
                u1[nIn_ + P_ - 1 - x] = arr[x] * ArrayPhase(k0, u2[x].real(), g);
            }
            engine.SendProgress(50);
            engine.SendItemProgress(50);
            // Unlike the S-parameter run, any status other than 0 stops here, so the field is not
            // built on a launch that failed.
            if (status == 0) {
                const int number = launch;
                GAU_AWG4A_FIELD(&nc, &ns, &id, &lambda, &window, &points, &points, &W_, &Lf_, &F_[0], &F_[1], &nIn_,
                                &P_, in_.Modes.data(), in_.Widths.data(), in_.Widths.data(), in_.Xa.data(),
                                in_.Xb.data(), in_.Radii.data(), reinterpret_cast<double*>(u1.data()), &n1, &number,
                                out, &status);
            }
            return status;
        }
        const int entries = n1;
        GAU_STAR4B(&nc, &ns, &id, &lambda, &window, &points, &points, &W_, &Lf_, &F_[0], &F_[1], &nIn_, &P_,
                   in_.Modes.data(), in_.Widths.data(), in_.Xa.data(), in_.Xb.data(), in_.Radii.data(), &entries,
                   &launch, reinterpret_cast<double*>(u1.data()), reinterpret_cast<double*>(arr.data()), &status);
        // Only the guide entries are filled further on; the output ports have to enter the field
        // kernel with amplitude 0.
        std::fill(u2.begin(), u2.end(), Complex(0.0));
        engine.SendProgress(50);
        engine.SendItemProgress(50);
        if (status != 0) return status;
        if (reflective_) {
            // Back through the same guides into the input star, by the mirror.
            TComplexValues back(n1);
            // Pm is in degrees and Rm scales the amplitude: Rm = 0.9 with Pm = 180 gives -0.9.
            // MirrorStar uses the same factor.
            const Complex mirror = Rm_ * std::exp(Complex(0, M_PI * Pm_ / 180.0));
            for (int x = 0; x < P_; ++x) {
                const Complex pass = ArrayPhase(k0, u1[nIn_ + x].real(), P_ - x);
                back[nIn_ + x] = mirror * arr[x] * pass * pass;  // there and back
            }
            const int number = 1;
            GAU_AWG4A_FIELD(&nc, &ns, &id, &lambda, &window, &points, &points, &W_, &Lf_, &F_[0], &F_[1], &nIn_, &P_,
                            in_.Modes.data(), in_.Widths.data(), in_.Widths.data(), in_.Xa.data(), in_.Xb.data(),
                            in_.Radii.data(), reinterpret_cast<double*>(back.data()), &n1, &number, out, &status);
        } else {
            // Entry x of arr is guide P - x, which stands at index P - 1 - x in the output star.
            // Phase and target must name the same guide.
            for (int x = 0; x < P_; ++x) u2[P_ - 1 - x] = arr[x] * ArrayPhase(k0, u1[nIn_ + x].real(), P_ - x);
            GAU_AWG4_FIELD(&nc, &ns, &id, &lambda, &window, &points, &points, &W_, &Lf_, &F_[2], &F_[3], &P_, &nOut_,
                           out_.Modes.data(), out_.Widths.data(), out_.Widths.data(), out_.Xa.data(), out_.Xb.data(),
                           out_.Radii.data(), reinterpret_cast<double*>(u2.data()), &n2, &launch, out, &status);
        }
        engine.SendProgress(95);
        return status;
    }

private:
    Complex ArrayPhase(double k0, double neff, int guide) const
    {
        // The phase grows by the same amount from guide to guide. With neff = 1.5, dL = 31 and a
        // wavelength of 1.55 each guide adds 46.5 / 1.55 = 30 full turns, so all guides leave in
        // phase; another wavelength tilts the front.
        return std::exp(Complex(0, -k0 * neff * dL_ * guide));
    }

    // GAU_STAR4 and GAU_STAR4A take the same arguments by address, so one template serves both
    // stars. The parameters passed by value give the kernel variables to point at.
    template <class Kernel>
    void CallStar(Kernel kernel, TStarTable& table, double nc, double ns, int id, double lambda, double window,
                  int samples1, int samples2, double f1, double f2, int count1, int count2, TComplexValues& u,
                  TComplexValues& s, int& status)
    {
        const int entries = table.Entries();
        kernel(&nc, &ns, &id, &lambda, &window, &samples1, &samples2, &W_, &Lf_, &f1, &f2, &count1, &count2,
               table.Modes.data(), table.Widths.data(), table.Xa.data(), table.Xb.data(), table.Radii.data(), &entries,
               reinterpret_cast<double*>(u.data()), reinterpret_cast<double*>(s.data()), &status);
    }

    // Index of an array guide of the other polarisation (the converting array).
    static double GuideIndex(int id, double nc, double ns, double width, double lambda)
    {
        double angle = 0.0;
        const int option = 0, points = 100, wanted = 1;
        int found = 0, error = 0;
        double neff[1] = {0.0};
        // The work arrays hold two values per point, and the guide's width is split into 100 equal
        // cells.
        std::vector<double> work1(2 * points), work2(2 * points), cells(points, width / points);
        const double tol1 = 1e-7, tol2 = 1e-8, tol3 = 0.001;
        RAMODE1D3A(&angle, &id, &option, &points, &nc, &ns, &ns, &width, &lambda, &wanted, &found, neff, work1.data(),
                   work2.data(), cells.data(), &angle, &tol1, &tol2, &tol3, &error);
        return neff[0];
    }

    // The mirror behind the array of a reflective grating, as a second star:
    // array entry t (guide t + 1) returns to input port j through the same guide,
    // that is through input-star entry nIn + P - 1 - t.
    void MirrorStar(const TComplexValues& s1, TComplexValues& s2) const
    {
        const int n1 = nIn_ + P_, n2 = P_ + nOut_;
        std::fill(s2.begin(), s2.end(), Complex(0.0));
        const Complex mirror = Rm_ * std::exp(Complex(0, M_PI * Pm_ / 180.0));
        for (int t = 0; t < P_; ++t)
            for (int j = 0; j < nIn_; ++j) {
                // Reads the column of the guide in the input star. With 2 inputs and 5 guides, t =
                // 0 is guide 1 and column 6. The value already holds the phase of the way out and
                // of the way back comes from the cascade with the same phased star.
                const Complex v = mirror * s1[static_cast<std::size_t>(j) * n1 + nIn_ + P_ - 1 - t];
                s2[static_cast<std::size_t>(t) * n2 + P_ + j] = v;
                s2[static_cast<std::size_t>(P_ + j) * n2 + t] = v;
            }
    }

    void ApplyArrayPhase(double k0, const std::vector<double>& neff, TComplexValues& s1) const
    {
        const int n1 = nIn_ + P_;
        // Only the entries between a port and a guide get the phase. The value computed from the
        // port's row is also written to the mirrored place, which keeps the matrix symmetric.
        for (int r = 0; r < nIn_; ++r)
            for (int s = nIn_; s < n1; ++s) {
                const int g = nIn_ + P_ - s;
                const Complex v = s1[static_cast<std::size_t>(r) * n1 + s] * ArrayPhase(k0, neff[s], g);
                s1[static_cast<std::size_t>(r) * n1 + s] = v;
                s1[static_cast<std::size_t>(s) * n1 + r] = v;
            }
    }

    int code_, nIn_, nOutRead_;
    const TCBaseSolverPar& solver_;
    int P_ = 0, nOut_ = 0, pol_ = 0;
    bool reflective_ = false;
    double W_ = 0, Lf_ = 0, dL_ = 0, F_[4] = {0, 0, 0, 0}, Rm_ = 0, Pm_ = 0;
    double fieldLength_ = 0;
    std::vector<int> modes_;
    std::vector<double> guideArc_, guideWidth_;
    TStarTable in_, out_;
};

bool InRange(int code, int first, int last) { return code >= first && code <= last; }

// The kernel status message (1, 2, 3), with a second line naming the device
// and the values the model was given; other values are success. True after a
// message.
bool ShowKernelStatus(int status, const TCDeviceData& device, int id, double lambda, double ncore, double nclad)
{
    const char* text = status == 1 ? kBadIdText : status == 2 ? kIndexOrderText : status == 3 ? kCutOffText : nullptr;
    if (text == nullptr) return false;
    const std::string values = " at the wavelength " + TCEngineInputCheck::Number(lambda) + " um (core index " +
                               TCEngineInputCheck::Number(ncore) + ", cladding index " +
                               TCEngineInputCheck::Number(nclad) + ")";
    std::string detail = "Device " + device.Name + ": ";
    if (status == 1)
        detail += "the model was given the polarisation code " + std::to_string(id);
    else if (status == 2)
        detail += "the indices do not guide" + values;
    else
        detail += "no guided mode of its guides" + values + "; a wider guide or a higher core index guides one";
    plat::ShowMessage(std::string(text) + "\n" + detail);
    return true;
}

void SetPolarisation(TCDeviceData& device, int k)
{
    // The indices can differ between polarisations, so a change must also drop the cached ones.
    device.TopView->Polarization = k;
    device.TopView->IndexCacheStale = 1;
}

// Core and cladding index at the wavelength's current value; false (with the
// message) when they cannot guide.
bool ReadIndices(TCDeviceData& device, double& ncore, double& nclad)
{
    device.TopView->IndexCacheStale = 1;
    nclad = device.TopView->GetSubRefrectiveIndex();
    ncore = device.TopView->GetWGRefrectiveIndex();
    const std::string values = " (device " + device.Name + ": core " + TCEngineInputCheck::Number(ncore) +
                               ", cladding " + TCEngineInputCheck::Number(nclad) + ")";
    // This test has to come before the comparison below, because a NaN index would pass it: NaN <=
    // nclad is false.
    if (nclad == 0 || ncore == 0 || !std::isfinite(ncore) || !std::isfinite(nclad)) {
        plat::ShowMessage(kZeroIndexText + values);
        return false;
    }
    if (ncore <= nclad) {
        plat::ShowMessage(kCoreNotAboveText + values);
        return false;
    }
    return true;
}

template <class Model>
std::optional<TResultFileList> RunModel(TCMMMEngine& engine, const TEngineItems& items, const std::string& text,
                                        bool appendReason)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr || !device->TopView || device->GetSolverPar(0) == nullptr) return std::nullopt;
    try {
        // The model keeps a reference to the solver settings, so the device must outlive it.
        // Building it reads device variables, which is why it stands inside the try block.
        Model model(*device, *device->GetSolverPar(0));
        return engine.RunOnFrame(*device, model, text, appendReason);
    } catch (const std::exception& error) {
        // With appendReason the text is expected to end in an open bracket, which is closed after
        // the reason; otherwise the text is shown alone.
        const std::string shown = appendReason ? text + error.what() + ")" : text;
        plat::ShowMessage(shown);
        return std::nullopt;
    }
}

}  // namespace

std::optional<TResultFileList> TCMMMEngine::Execute(const TEngineItems& items)
{
    auto* device = items.empty() ? nullptr : static_cast<TCDeviceData*>(items[0]);
    if (device == nullptr || !device->TopView) return std::nullopt;
    const int code = device->TopView->ComponentCode;
    // The codes must match the ranges of TCAnalyticEngine, or a device sent here would come back
    // without a result.
    if (InRange(code, 1015001, 1015999)) return MMICalculation(items);
    if (InRange(code, 1016001, 1016999)) return StarCalculation(items);
    if (InRange(code, 1028001, 1028999)) return AWGCalculation(items);
    return std::nullopt;
}

std::optional<TResultFileList> TCMMMEngine::MMICalculation(const TEngineItems& items)
{
    return RunModel<TMmiModel>(*this, items, kMMMErrorText, true);
}

std::optional<TResultFileList> TCMMMEngine::StarCalculation(const TEngineItems& items)
{
    return RunModel<TStarModel>(*this, items, kGBMErrorText, false);
}

std::optional<TResultFileList> TCMMMEngine::AWGCalculation(const TEngineItems& items)
{
    return RunModel<TAwgModel>(*this, items, kGBMErrorText, false);
}

std::optional<TResultFileList> TCMMMEngine::RunOnFrame(TCDeviceData& device, TMMMModel& model,
                                                       const std::string& exceptionText, bool appendReason)
{
    TEngineRunFrame frame(*this, device);
    const auto fail = [&](const std::string& reason) {
        return frame.Fail(appendReason ? exceptionText + reason + ")" : exceptionText, true);
    };
    try {
        const TCBaseSolverPar* solver = device.GetSolverPar(0);
        const TWavelengthSweep sweep = frame.Wavelengths(TSweepRule::FractionOfSpan);
        if (solver == nullptr || sweep.Variable == nullptr || !device.TopView) return std::nullopt;
        const bool sParameterRun = solver->SParameterRun != 0;
        if (!frame.PrepareResults(sParameterRun)) return std::nullopt;
        const int polarisation = solver->Polarization;
        const std::vector<TPolarisationFile> files =
            frame.OpenPolarisationFiles(polarisation == 0 || polarisation == 2, polarisation == 1 || polarisation == 2,
                                        sParameterRun);
        // A model that cannot compute (no guided mode, indices that do not
        // guide) leaves no file: a part of a sweep or a field of zeros would
        // read as a result.
        bool computed = true;
        frame.ForEachScanPoint([&](int i) {
            // A scan variable may change the indices as well as the geometry, so the cache is
            // dropped before the model reads the device.
            device.TopView->IndexCacheStale = 1;
            model.ReadScanPoint(device);
            for (const TPolarisationFile& file : files) {
                computed = sParameterRun ? SParameterSweep(frame, sweep, device, model, file, i)
                                         : FieldStep(frame, device, model, file);
                if (!computed) return false;
            }
            return true;
        });
        // A cancelled run takes the normal way out through Finish; only a failure of the model
        // itself abandons the results.
        if (!computed && !Cancel) return frame.Abandon();
        return frame.Finish();
    } catch (const std::exception& error) {
        return fail(error.what());
    } catch (...) {
        return fail("unknown error");
    }
}

bool TCMMMEngine::SParameterSweep(const TEngineRunFrame& frame, const TWavelengthSweep& sweep, TCDeviceData& device,
                                  TMMMModel& model, const TPolarisationFile& file, int scanPoint)
{
    bool computed = true;
    const int k = file.Y ? 1 : 0;
    const std::string pol = k == 0 ? "2D X Pol. S Parameter (" : "2D Y Pol. S Parameter (";
    SendTaskCaption(frame.ScanPoints() == 1 ? pol + "Simulation)" : pol + "Scan" + std::to_string(scanPoint + 1) + ")");
    // The kernels know the polarisations as 2 for X and 4 for Y, while the layout uses 0 and 1.
    const int id = k == 0 ? 2 : 4;
    SetPolarisation(device, k);
    const int q = model.Order();
    TComplexValues s;
    frame.ForEachWavelength(sweep, [&](int i, double lambda) {
        double ncore = 0, nclad = 0;
        // The assignment does two things: it ends the wavelength loop by returning false and tells
        // RunOnFrame that the model failed.
        if (!ReadIndices(device, ncore, nclad)) return computed = false;
        // The matrix is cleared for each wavelength, so a model without a kernel for the code
        // writes zeros and not the values of the line before.
        s.assign(static_cast<std::size_t>(q) * q, 0.0);
        const int status = model.SParameters(*this, id, lambda, ncore, nclad, s);
        // The cancel is tested before the status, so a stopped run shows no kernel message and
        // writes no half-finished line.
        if (Cancel) return false;
        if (ShowKernelStatus(status, device, id, lambda, ncore, nclad)) return computed = false;
        model.ReportPoint(*this, 100 * (i + 1) / sweep.Points);
        WriteComplexMatrixLine(file.File, s.data(), lambda, q, q);
        return true;
    });
    return computed;
}

bool TCMMMEngine::FieldStep(TEngineRunFrame& frame, TCDeviceData& device, TMMMModel& model,
                            const TPolarisationFile& file)
{
    const int k = file.Y ? 1 : 0;
    frame.Listed().push_back(file.Path);
    const int id = k == 0 ? 2 : 4;
    SetPolarisation(device, k);
    const int points = model.FieldPoints();
    const TSResultHeaderData header = ResultHeaderOfDevice(device);
    Write2DFieldHeader(file.File, &header, points, points);
    SendTaskCaption(k == 0 ? "2D X Pol. Field: Ex" : "2D Y Pol. Field: Hx");
    const double lambda = frame.Wavelengths(TSweepRule::FractionOfSpan, false).From;  // the current wavelength
    TComplexValues field(static_cast<std::size_t>(points) * points + 2, 0.0);
    double ncore = 0, nclad = 0;
    if (!ReadIndices(device, ncore, nclad)) return false;
    const int status = model.Field(*this, id, lambda, ncore, nclad, points, field);
    if (ShowKernelStatus(status, device, id, lambda, ncore, nclad)) return false;
    std::vector<double> values(static_cast<std::size_t>(points));
    // The axis gives the middle of each cell: a length of 1000 with 200 points starts at 2.5 and
    // goes on in steps of 5. The width axis follows in the same way, and both stand before the
    // field rows.
    for (int i = 0; i < points; ++i) values[i] = (i + 0.5) * model.FieldLength() / points;
    WriteValueLines(file.File, values.data(), points);
    for (int c = 0; c < points; ++c) values[c] = (c + 0.5) * model.FieldWidth() / points;
    WriteValueLines(file.File, values.data(), points);
    for (int r = 0; r < points; ++r) {
        // The file holds magnitudes only; the phase of the field is dropped here.
        for (int c = 0; c < points; ++c) values[c] = std::abs(field[static_cast<std::size_t>(r) * points + c]);
        WriteValueLines(file.File, values.data(), points);
    }
    SendProgress(100);
    SendItemProgress(50);
    return true;
}
