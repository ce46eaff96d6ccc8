#pragma once
// Fills the record the result-file header writers read (TSResultHeaderData)
// from the design tree: one routine per kind of structure that writes
// results. The record is a copy: later changes to the tree (a scanned value
// stored after the fill) do not reach it.

#include "datamodel/CEngineHeaderData.h"

class TCCircuitData;
class TCDeviceData;

// A device: its name and type code; its variables (item 0 the wavelength)
// with scan flag, value and current value; the modes of the port numbered
// k + 1 in entry k, for k below the number of ports (a number no port
// carries gives an empty entry); the solver code of its first
// solver-parameter object; the component code of its top view; the
// cross-section solver settings when that object is a waveguide mode
// solver's; and its explicit scan list.
TSResultHeaderData ResultHeaderOfDevice(const TCDeviceData& device);

// A circuit: its name and type code, its variables (item 0 the wavelength)
// and, in entry i, the modes of the device port wired to terminal i + 1, for
// i below the number of external ports (an empty entry when no device port
// is wired to it). A circuit has no solver-parameter object, component code
// or cross-section settings.
TSResultHeaderData ResultHeaderOfCircuit(const TCCircuitData& circuit);
