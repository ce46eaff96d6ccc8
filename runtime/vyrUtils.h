#pragma once
// Free routines of the framework: object messages, conversions and text
// helpers, version texts, colours, published-property access, time, processes
// and files, and a password scrambler.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Messages.h"
#include "runtime/VYRBase.h"
#include "runtime/VYRStringList.h"
#include "runtime/VYRTypes.h"
#include "runtime/vyrCodes.h"

class TVYRPersistent;

enum TEVersionTestResult : std::uint8_t {
    vtCompatible,
    vtIncompatibleFormat,
    vtIncompatibleFirstNewer,
    vtIncompatibleFirstOlder
};
enum TEVersionCompareRule : std::uint8_t { vrExactEquality, vrFirstCanBeNewer, vrFirstCanBeOlder };

// Days since 30 December 1899 (the fraction is the time of day), local time.
using TDateTime = double;
// A colour: red in the low byte, then green, then blue.
using TColor = std::int32_t;

// ---------------------------------------------------------------------------
// Object messages.
//
// Send and Post go to the application's main window: the window of the
// program that the design application registers with
// VYRSetApplicationMainWindow. Without one, Send answers 0 and Post sends
// nothing.
void VYRSetApplicationMainWindow(plat::HWND window);
plat::HWND VYRApplicationMainWindow();

// A new block {code, wparam, lparam, result, 0}; free it with FreeObjectMessage.
TSObjectMessage* CreateObjectMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                                     std::intptr_t result);
// A new block {code, wparam, lparam, result, extra}: the fourth argument goes
// to Extra, the fifth to Result.
TSObjectMessage* CreateObjectMessage(std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                                     std::intptr_t extra, std::intptr_t result);
// A new block {code, wparam, none, result, data} stored into block, then a
// sub-manager line (name, none) appended to it.
void CreateObjectMessage(TSObjectMessage*& block, std::intptr_t code, std::intptr_t wparam, std::intptr_t result,
                         const std::string& name, std::intptr_t data);
// The previous form, then a sub-manager line (managerName, manager).
void CreateObjectMessage(TVYRPersistent* manager, const std::string& managerName, TSObjectMessage*& block,
                         std::intptr_t code, std::intptr_t wparam, std::intptr_t result, const std::string& name,
                         std::intptr_t data);
// Appends a line (name, manager) to the block's sub-manager list (made when
// the block's LParam is 0). Nothing without a block.
void AddSubManager(TSObjectMessage* block, TVYRPersistent* manager, const std::string& name);
// Frees the block; a sub-manager block's list goes with it (its managers do not).
void FreeObjectMessage(TSObjectMessage* block);

// Sends the block as ME_OBJECT_SEND to the main window (wparam = sender,
// lparam = block) and stores the answer in its Result; 0 without a main window.
std::intptr_t Send(TVYRPersistent* sender, TSObjectMessage& block);
// Sends a temporary block {code, wparam, lparam, 0, extra}; returns its Result.
std::intptr_t Send(TVYRPersistent* sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam,
                   std::intptr_t extra);
// Posts the block to the main window as ME_OBJECT_POST_FREE (freeFlag: the
// receiver frees it) or ME_OBJECT_POST (the sender keeps it). A block handed
// over with freeFlag that cannot be posted is freed here, so it is never lost.
void Post(TVYRPersistent* sender, TSObjectMessage* block, bool freeFlag);
// Posts a new block {code, wparam, lparam, 0, 0} that the receiver frees.
void Post(TVYRPersistent* sender, std::intptr_t code, std::intptr_t wparam, std::intptr_t lparam);

// Frees the object and clears the reference.
template <class T>
void FreeObject(T*& object)
{
    delete object;
    object = nullptr;
}

// ---------------------------------------------------------------------------
// Conversions and text helpers.

// The text as a decimal number ("." as separator, surrounding blanks allowed);
// the default when it is not one.
long double VYRStrToFloat(const std::string& text, long double defaultValue);
// The value formatted with a printf-style format holding one floating
// conversion (f, e, E, g or G with flags, width and precision); an empty text
// for any other format.
std::string VYRFloatToStr(long double value, const std::string& format);
int ObjectImageIndex(TEObjectCode code);
std::string SparseString(const std::string& text);
std::string RedoubleSymbol(const std::string& symbol, const std::string& text);
std::string RemoveBlanks(const std::string& text);
std::string CheckFileName(const std::string& text);
// A set of the values 0 .. 255.
using TByteSet = TVYRSet<std::uint8_t, 256>;
std::int32_t PackSetToInteger(const TByteSet& members);
int VYRPos(const std::string& part, const std::string& text, int n);
int RPos(const std::string& part, const std::string& text);
std::string GetUniqueItemString(const TVYRStringList* list, const std::string& base);
bool CopyVersionInfo(TSVersionInfo* destination, const TSVersionInfo* source);
bool CopyDLLInfo(TSDLLInfo* destination, const TSDLLInfo* source);

// ---------------------------------------------------------------------------
// Version texts: decimal numbers separated by ".".
bool VersionSplitToArray(const std::string& text, TIntegerArray& parts);
TEVersionTestResult CompareVersions(const std::string& first, const std::string& second, int count, int exactLength,
                                    TEVersionCompareRule rule);
bool FormatVersionCode(const std::string& text, int* a, int* b, int* c, int* d);
std::string FormatVersionCode(int a, int b, int c, int d);
std::string FormatVersionCode(const std::string& text, int width, const std::string& separator);

// ---------------------------------------------------------------------------
// Colours.
void GetRGBValues(TColor color, int& red, int& green, int& blue);
TColor GetRGBColor(int red, int green, int blue);
int GetRGBMaximum(TColor color);
int GetRGBMaximum(int red, int green, int blue);
TColor MakeRGBColor(int red, int green, int blue, double a, double b, double c);
TColor MakeRGBColor(TColor color, double a, double b, double c);

// ---------------------------------------------------------------------------
// Drawing and controls. The module draws nothing itself; a design
// application hands in its own canvas, controls and actions through these
// small interfaces.

struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    friend bool operator==(const TRect&, const TRect&) = default;
};

enum TAlignment : std::uint8_t { taLeftJustify, taRightJustify, taCenter };

class TVYRCanvas {
public:
    virtual ~TVYRCanvas() = default;
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    // Writes the text at (x, y) in the colour on a transparent background.
    virtual void TextOut(int x, int y, const std::string& text, TColor color) = 0;
};

class TVYRControl {
public:
    virtual ~TVYRControl() = default;
    virtual TRect BoundsRect() const = 0;
    virtual void SetBoundsRect(const TRect& rect) = 0;
    virtual TRect ClientRect() const = 0;
};

class TVYRActionList;

struct TVYRAction {
    std::string Name;
    std::string Category;
    bool Enabled = true;
    TVYRActionList* ActionList = nullptr;  // not owned
};

class TVYRActionList {
public:
    std::vector<TVYRAction*> Actions;  // not owned
};

constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clBlack = 0x000000;

void VYRGradientFill(TVYRCanvas* canvas, const TRect& rect, TColor first, TColor second, bool horizontal);
void VYRGradient1a(TVYRCanvas* canvas, const TRect& rect, bool horizontal);
void VYRGradient1b(TVYRCanvas* canvas, const TRect& rect, bool horizontal);
void VYRTextOut(TVYRCanvas* canvas, const TRect& rect, TEHighlightPos highlight, bool horizontal, TColor color1,
                TColor color2, TColor textColor, TAlignment alignment, const std::string& text);
void VYRTextOut1(TVYRCanvas* canvas, const TRect& rect, TEHighlightPos highlight, bool horizontal, TAlignment alignment,
                 const std::string& text);
void ResizeControl(const TVYRControl* parent, TVYRControl*& control, int margin);
void CenterControl(const TVYRControl* parent, TVYRControl*& control);
void UpdateActionWithCategory(TVYRAction* action, bool enabled, bool follow);

// ---------------------------------------------------------------------------
// Published-property access.
using TPropCallBack = TPropCallBackGlobal;
void IterateProperties(TVYRPersistent* instance, const TTypeKinds& kinds, const TPropCallBackObject& callback,
                       bool storedOnly, int userData, const std::string& lastNames, const std::string& excludedNames,
                       const TEIterateOptions& options);
void IterateProperties(TVYRPersistent* instance, const TTypeKinds& kinds, TPropCallBackGlobal callback, bool storedOnly,
                       int userData, const std::string& lastNames, const std::string& excludedNames,
                       const TEIterateOptions& options);
void SetPropValueByPropInfo(TVYRPersistent* instance, const TPropInfo* property, const TVariant& value);
const TTypeInfo* GetPTypeInfo(const TPropInfo* property);
TVariant CorrectBool(const TVariant& value);
TVariant GetPropValueByPropInfo(const TVYRPersistent* instance, const TPropInfo* property);
std::string GetPropValueAsString(const TVYRPersistent* instance, const std::string& name, bool quoted);

// ---------------------------------------------------------------------------
// Time, processes and files.

// The server's local date and time from a network time-of-day service; 0 when
// it cannot be had (this platform has no such query).
TDateTime GetRemoteDateTime(const std::string& serverName);
std::int64_t GetRemoteTimeDifferenceMSec(const std::string& serverName);
std::int64_t TimeDifferenceMSec(TDateTime first, TDateTime second);
void FillTimeStructure(TSTimeStructure* structure, std::int64_t milliseconds);
int VYRGetCurrentProcessId();
// Starts the program with the parameters split into arguments (blanks
// separate them, double quotes group them); the program inherits the caller's
// folder and environment. Returns the process id (the caller waits for it),
// or 0 when it could not be started. No shell is involved.
std::intptr_t VYRCreateProcess(const std::string& programPath, const std::string& parameters);
// As above with the arguments given one by one.
std::intptr_t VYRCreateProcess(const std::string& programPath, const std::vector<std::string>& arguments);
// Carries out the operation on the file: "open" (or none) starts an
// executable file with the parameters in the folder, or opens any other file
// with the desktop's opener. Returns a code above 32 on success; a code of 32
// or less is shown in a message box and returned.
int qorShellExec(const std::string& operation, const std::string& file, const std::string& parameters,
                 const std::string& folder, int showCommand);
void LogMessage(const std::string& fileName, const std::string& text, bool append);

// ---------------------------------------------------------------------------
// Password scrambler: decimal digits only, with a check field.
bool SetPW(const std::string& password, std::string& scrambled);
bool RetrievePW(const std::string& scrambled, std::string& password);
