// The core index of a device's port: the index model of the top-view shape
// the port names by its order number, evaluated with the device's variable
// bindings, looked up by the port's list position.
#include <gtest/gtest.h>

#include <string>

#include "datamodel/CDeviceData.h"
#include "tests/datamodel/ViewBuilders.h"

using namespace viewtest;

namespace {

class DevicePortIndex : public ::testing::Test {
protected:
    DevicePortIndex()
    {
        device.TopView = MakeOwned<TCTopViewData>();
        AddShape(1, ConstantIndex(1.45));
        AddShape(2, ExpressionIndex("vn_1"));  // the value of the first binding
        TOwned<TSParserVarParam> binding = MakeOwned<TSParserVarParam>();
        binding->Name = "nc";
        binding->Value = &coreIndex;
        device.ScanVarAddressList->Add(std::move(binding));
    }

    void AddShape(int order, TSRIModel model)
    {
        model.Number = order;
        device.TopView->ShapeList->Add(MakeOwned<TSShape>(Rectangle(0, 10, -1, 2)));
        device.TopView->IndexModelList->Add(MakeOwned<TSRIModel>(model));
        device.TopView->ShapeVarsList->Add(Variables());
    }

    // A port numbered `number` (its path's last part) naming shape `order`.
    void AddPort(int number, int order)
    {
        TOwned<TCPortData> port = MakeOwned<TCPortData>();
        port->OwnPath = {"S", "CIR1", "DEV001", std::to_string(number)};
        port->ShapeOrder = order;
        device.AddPar(std::move(port));
    }

    long double coreIndex = 3.2L;
    TCDeviceData device;
};

TEST_F(DevicePortIndex, IndexOfTheShapeEachPortNames)
{
    AddPort(2, 2);  // list position 0 holds port number 2
    AddPort(1, 1);
    EXPECT_DOUBLE_EQ(device.GetPortRefIndex(0), 3.2);
    EXPECT_DOUBLE_EQ(device.GetPortRefIndex(1), 1.45);
    // The position, not the port number: GetPort(0) is the port at position 1.
    EXPECT_EQ(device.GetPort(0), device.GetPortAt(1));
}

TEST_F(DevicePortIndex, FollowsTheValueBoundToTheDevicesVariable)
{
    AddPort(1, 2);
    coreIndex = 3.4L;  // as an engine stores a scan point or a new wavelength
    EXPECT_DOUBLE_EQ(device.GetPortRefIndex(0), 3.4);
}

TEST_F(DevicePortIndex, ZeroWhereNoIndexCanBeFound)
{
    AddPort(1, 9);   // no model carries order 9
    AddPort(2, -1);  // a port number text that was no number
    AddPort(3, 1);
    struct Case {
        const char* name;
        int position;
    };
    for (const Case& c : {Case{"unknown order number", 0}, Case{"no order number", 1}, Case{"below the list", -1},
                          Case{"past the list", 3}})
        EXPECT_EQ(device.GetPortRefIndex(c.position), 0.0) << c.name;
    EXPECT_DOUBLE_EQ(device.GetPortRefIndex(2), 1.45);

    device.TopView.reset();  // a waveguide device has no top view
    EXPECT_EQ(device.GetPortRefIndex(2), 0.0);
}

TEST_F(DevicePortIndex, DeviceWithoutPortsGivesZero)
{
    EXPECT_EQ(device.GetPortRefIndex(0), 0.0);
    TCDeviceData bare;
    EXPECT_EQ(bare.GetPortRefIndex(0), 0.0);
}

}  // namespace
