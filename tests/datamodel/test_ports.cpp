// Ports and terminals: ids decoded from the dotted paths (full width, no
// wrap-around), side mapping, wiring queries, reading, and the centre and
// width of a port cut along its edge.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "FakeDataEngine.h"
#include "datamodel/CPortData.h"
#include "datamodel/CTerminalData.h"
#include "designdata/radORShapes.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

namespace {

std::vector<std::string> Parts(std::initializer_list<const char*> parts) { return {parts.begin(), parts.end()}; }

// Builds a port straight from path parts, without the reader, so the id and wiring queries can be
// tried on paths of any length. Leaving out the second argument gives a port with an empty
// connected path.
TOwned<TCPortData> PortWith(std::vector<std::string> own, std::vector<std::string> connected = {})
{
    TOwned<TCPortData> port = MakeOwned<TCPortData>();
    port->OwnPath = std::move(own);
    port->ConnectedPath = std::move(connected);
    return port;
}

struct IdCase {
    const char* name;
    std::vector<std::string> own;
    std::vector<std::string> connected;
    std::int64_t ownID;
    std::int64_t connectedID;
};

TEST(PortIDs, DecodedFromThePaths)
{
    // The expected ids are digit texts joined and then read as one number: circuit digits, 0 for a
    // device or terminal and 1 for a connector, the third part's digits, then the port padded to
    // three digits. CIR2, CON001 and port 1 give "2" "1" "001" "001", which is 21001001. Because
    // it is joining and not adding, DEV1234 with port 5 gives "1" "0" "1234" "005", which is
    // 101234005.
    const std::vector<IdCase> cases = {
        {"device port", Parts({"S", "CIR2", "DEV005", "3"}), Parts({"S", "CIR2", "CON001", "1"}), 20005003, 21001001},
        {"three parts: circuit 1", Parts({"X", "DEV012", "7"}), {}, 10012007, -1},
        {"terminal's own port", Parts({"A", "CIR1", "TRM003", "2"}), Parts({"A", "CIR1", "DEV004", "1"}), 10003002,
         10004001},
        {"wired to a terminal: not another device", Parts({"S", "CIR1", "DEV002", "1"}),
         Parts({"S", "CIR1", "TRM001", "1"}), 10002001, -1},
        {"two parts", Parts({"DEV001", "1"}), Parts({"CIR1", "CON001"}), -1, -1},
        {"empty paths", {}, {}, -1, -1},
        {"large circuit numbers keep their width", Parts({"S", "CIR300", "DEV001", "2"}),
         Parts({"S", "CIR987654321", "CON999", "999"}), 3000001002LL, 9876543211999999LL},
        {"numbers above 999 lengthen the id", Parts({"S", "CIR1", "DEV1234", "5"}), {}, 101234005LL, -1},
        {"no circuit digits after R", Parts({"S", "R", "DEV005", "3"}), {}, 5003, -1},
    };
    for (const IdCase& c : cases) {
        const TOwned<TCPortData> port = PortWith(c.own, c.connected);
        EXPECT_EQ(port->GetPortID(), c.ownID) << c.name;
        EXPECT_EQ(port->GetConnectedPortID(), c.connectedID) << c.name;
    }
}

// Both four-part ports share the same connected path, so the differing result can come from
// nothing but the own path. With TRM there, the digits after the M are taken: "1" "0" "009" "004"
// gives 10009004.
TEST(PortIDs, ConnectedTerminalSeparatorNeedsTRMInTheOwnThirdPart)
{
    // Connected device part without DEV or CON: only the port of a terminal
    // (own third part holding TRM) decodes it.
    const TOwned<TCPortData> terminalPort =
        PortWith(Parts({"A", "CIR1", "TRM003", "2"}), Parts({"A", "CIR1", "XYZM009", "4"}));
    EXPECT_EQ(terminalPort->GetConnectedPortID(), 10009004);
    const TOwned<TCPortData> devicePort =
        PortWith(Parts({"A", "CIR1", "DEV003", "2"}), Parts({"A", "CIR1", "XYZM009", "4"}));
    EXPECT_EQ(devicePort->GetConnectedPortID(), -1);
    // An own path too short to have a third part is checked, not indexed.
    const TOwned<TCPortData> shortOwn = PortWith(Parts({"A"}), Parts({"A", "CIR1", "XYZM009", "4"}));
    EXPECT_EQ(shortOwn->GetConnectedPortID(), -1);
}

// Three ways to spoil the digits: the circuit text after R is "CUIT1", the port text is "In", and
// a circuit number of twenty nines makes an id of 27 digits, more than 64 bits hold. All three
// must raise and not return -1, which stands for paths that do not decode.
TEST(PortIDs, DigitsThatAreNoNumberRaiseTheConversionError)
{
    EXPECT_THROW(PortWith(Parts({"S", "CIRCUIT1", "DEV001", "1"}))->GetPortID(), plat::EConvertError);
    EXPECT_THROW(PortWith(Parts({"S", "CIR1", "DEV001", "In"}))->GetPortID(), plat::EConvertError);
    EXPECT_THROW(PortWith(Parts({"S", "CIR99999999999999999999", "DEV001", "1"}))->GetPortID(), plat::EConvertError);
}

// The owner check needs the leading parts to agree and the two paths to be equally deep: a
// three-part path against a four-part one is false in either order, although both name CIR1.
TEST(PortWiring, SameOwnerAndTerminalNumber)
{
    EXPECT_TRUE(PortWith(Parts({"S", "CIR1", "TRM001", "1"}), Parts({"S", "CIR1", "DEV002", "1"}))->HasSameOwner());
    EXPECT_FALSE(PortWith(Parts({"S", "CIR1", "TRM001", "1"}), Parts({"S", "CIR2", "DEV002", "1"}))->HasSameOwner());
    EXPECT_FALSE(PortWith(Parts({"CIR1", "TRM001", "1"}), Parts({"S", "CIR1", "DEV002", "1"}))->HasSameOwner());
    EXPECT_FALSE(PortWith(Parts({"S", "CIR1", "TRM001", "1"}), Parts({"CIR1", "DEV002", "1"}))->HasSameOwner());

    // The own path is left empty here to show that the terminal number comes from the connected
    // path alone: TRM003 gives 3, while a device, a path that is too short or a missing number
    // gives -1.
    EXPECT_EQ(PortWith({}, Parts({"A", "CIR1", "TRM003", "2"}))->GetTerminalNumber(), 3);
    EXPECT_EQ(PortWith({}, Parts({"A", "CIR1", "DEV003", "2"}))->GetTerminalNumber(), -1);
    EXPECT_EQ(PortWith({}, Parts({"A", "CIR1"}))->GetTerminalNumber(), -1);
    EXPECT_EQ(PortWith({}, Parts({"A", "CIR1", "TRM", "2"}))->GetTerminalNumber(), -1);  // no number after M
}

TEST(PortSides, RecordSideByteMapsToTheEdge)
{
    // The record byte is not the side value itself: 1 and 2 look close but become 3 and 2. The
    // last pair shows that a byte past 3 ends up on side 4 and raises no error.
    const std::vector<std::pair<int, int>> cases = {{0, 1}, {1, 3}, {2, 2}, {3, 4}, {7, 4}};
    for (const auto& [byte, side] : cases) EXPECT_EQ(PortSideOf(static_cast<std::uint8_t>(byte)), side) << byte;
}

// ---------------------------------------------------------------------------
// Reading ports and terminals.

class PortReading : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink is shared by the process and captures this fixture, so the previous one is kept
        // and put back in TearDown. Otherwise a later message box would write into a destroyed
        // object.
        previousSink_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes_.push_back(r.text); });
    }
    void TearDown() override { plat::SetMessageBoxSink(previousSink_); }

    // Stores a port record under the owner and, unless told otherwise, a domain record under that
    // port. The stored record is returned so that a test can change it after it was added.
    TSPort* AddPort(const void* owner, const std::string& own, const std::string& connected, bool withDomain = true)
    {
        TSPort record;
        record.OwnPath = own;
        record.ConnectedPath = connected;
        record.ModeCount = 2;
        record.Angle = 15;
        record.Side = 1;
        record.PortNumber = "4";
        // The domain below must be filed under this returned pointer, the record the fake engine
        // holds, and not under the local record, which is gone when the method returns.
        TSPort* port = fake_.Add(FakeRel::Port, owner, record);
        if (withDomain) {
            // The X expression is left unset on purpose of the checks: after a read it shows up as
            // an empty text, which tells a domain that was read from the initial "0.0".
            TSDomain domain;
            domain.StartY = -2;
            domain.SizeY = 4;
            domain.SizeYExpr = "4";
            fake_.Add(FakeRel::Domain, port, domain);
        }
        return port;
    }

    FakeDataEngine fake_;
    std::vector<std::string> boxes_;
    plat::MessageBoxSink previousSink_;
};

TEST_F(PortReading, CopiesPathsModesSideAndDomain)
{
    const int owner = 0;
    // The connected path mixes a line break, a double dot and single dots. Line break and dot both
    // separate parts, and the empty part between the two dots disappears, leaving four parts.
    AddPort(&owner, "S.CIR1.DEV002.1", "S\nCIR1..TRM001.1");
    TCPortData port;
    ASSERT_TRUE(port.ReadFromXml(0, &owner, 0));
    EXPECT_EQ(port.OwnPath, Parts({"S", "CIR1", "DEV002", "1"}));
    EXPECT_EQ(port.ConnectedPath, Parts({"S", "CIR1", "TRM001", "1"}));  // empty parts dropped
    EXPECT_EQ(port.ModeCount, 2);
    EXPECT_EQ(port.Angle, 15);
    EXPECT_EQ(port.Side, psRight);
    EXPECT_EQ(port.ShapeOrder, 4);
    EXPECT_EQ(port.YStart, -2);
    EXPECT_EQ(port.YSizeText, "4");
    EXPECT_EQ(port.XSizeText, "");  // the domain's (empty) texts replace "0.0"
}

TEST_F(PortReading, EmptyPathOrMissingRecordFails)
{
    const int owner = 0;
    AddPort(&owner, "S.CIR1.DEV002.1", "");
    AddPort(&owner, "", "S.CIR1.DEV002.1");
    AddPort(&owner, "S.CIR1.DEV002.1", "S.CIR1.DEV003.1", false);
    // A port number that is not numeric does not make the read fail. The port is accepted and its
    // shape order becomes -1, as the check on index 3 shows.
    TSPort* badOrder = AddPort(&owner, "S.CIR1.DEV002.2", "S.CIR1.DEV003.2");
    badOrder->PortNumber = "two";

    TCPortData noConnected;
    EXPECT_FALSE(noConnected.ReadFromXml(0, &owner, 0));
    EXPECT_EQ(noConnected.YSizeText, "0.0");  // domain not read
    EXPECT_EQ(noConnected.ModeCount, 2);      // the rest is copied all the same
    TCPortData noOwn;
    EXPECT_FALSE(noOwn.ReadFromXml(0, &owner, 1));
    TCPortData noDomain;
    EXPECT_FALSE(noDomain.ReadFromXml(0, &owner, 2));
    TCPortData order;
    EXPECT_TRUE(order.ReadFromXml(0, &owner, 3));
    EXPECT_EQ(order.ShapeOrder, -1);
    TCPortData missing;
    EXPECT_FALSE(missing.ReadFromXml(0, &owner, 4));
}

TEST_F(PortReading, TerminalWithAndWithoutPorts)
{
    const int circuit = 0;
    TSTerminal empty;
    empty.TerminalNumber = 1;
    empty.Text = "T1";
    fake_.Add(FakeRel::Terminal, &circuit, empty);
    TSTerminal wired;
    // The port count in the terminal record must agree with the two ports added below, since it
    // decides how many ports the reader lists.
    wired.TerminalNumber = 2;
    wired.PortCount = 2;
    const TSTerminal* wiredKept = fake_.Add(FakeRel::Terminal, &circuit, wired);
    AddPort(wiredKept, "S.CIR1.TRM002.1", "S.CIR2.DEV001.1");  // other owner
    AddPort(wiredKept, "S.CIR1.TRM002.2", "S.CIR1.CON004.3");

    TCTerminalData first;
    EXPECT_EQ(first.Text, " ");
    ASSERT_TRUE(first.ReadFromXml(0, &circuit, 0));
    EXPECT_EQ(first.Text, "T1");
    EXPECT_EQ(first.Ports->Count(), 0);
    EXPECT_EQ(first.GetConnectedPortID(), -1);

    TCTerminalData second;
    ASSERT_TRUE(second.ReadFromXml(0, &circuit, 1));
    EXPECT_EQ(second.Number, 2);
    EXPECT_EQ(second.Ports->Count(), 2);
    // The first port leads to CIR2 while the terminal lies in CIR1, so it is passed over. The
    // second one gives "1" "1" "004" "003", which is 11004003.
    EXPECT_EQ(second.GetConnectedPortID(), 11004003);

    TCTerminalData missing;
    EXPECT_FALSE(missing.ReadFromXml(0, &circuit, 2));
}

TEST_F(PortReading, TerminalPortsAfterAFailedOneAreListedUnread)
{
    const int circuit = 0;
    TSTerminal terminal;
    // Three ports are announced but just two records follow. The first has no connected path and
    // fails, so the second, a good record, must stay unread, and the list still grows to the
    // announced three.
    terminal.PortCount = 3;
    const TSTerminal* kept = fake_.Add(FakeRel::Terminal, &circuit, terminal);
    AddPort(kept, "S.CIR1.TRM001.1", "");
    AddPort(kept, "S.CIR1.TRM001.2", "S.CIR1.DEV001.1");
    TCTerminalData read;
    EXPECT_FALSE(read.ReadFromXml(0, &circuit, 0));
    ASSERT_EQ(read.Ports->Count(), 3);
    EXPECT_TRUE(read.Ports->Get(1)->OwnPath.empty());
    EXPECT_TRUE(read.Ports->Get(2)->OwnPath.empty());
}

// ---------------------------------------------------------------------------
// Centre and width: a test shape family answers fixed intervals and records
// the line it was cut along.

struct CutRecorder {
    std::vector<std::pair<double, double>> intervals;
    std::vector<char> directions;
    std::vector<double> positions;
};

// One recorder for the whole process, because the registered shape routines capture nothing and
// need a place they can reach without the fixture. It outlives each test, so SetUp has to reset
// it.
CutRecorder& Recorder()
{
    static CutRecorder recorder;
    return recorder;
}

void AnswerCut(TSShape* shape, double position, TShapeBoundsList& list, char direction)
{
    Recorder().directions.push_back(direction);
    Recorder().positions.push_back(position);
    for (const auto& [min, max] : Recorder().intervals) AppendShapeBounds(list, min, max, shape);
}

class PortGeometry : public ::testing::Test {
protected:
    void SetUp() override
    {
        TShapeRoutines routines;
        routines.BoundsVertical = [](TSShape* s, double p, TShapeBoundsList& l, TSXYZParser&) {
            AnswerCut(s, p, l, 'v');
        };
        routines.BoundsHorizontal = [](TSShape* s, double p, TShapeBoundsList& l, TSXYZParser&) {
            AnswerCut(s, p, l, 'h');
        };
        // The routines table is shared by the process too, so the entry for this shape type is
        // saved before it is replaced and restored in TearDown.
        previousRoutines_ = ShapeRoutines(shtDummy1);
        RegisterShapeRoutines(shtDummy1, routines);
        Recorder() = CutRecorder{};
        previousSink_ = plat::SetMessageBoxSink([this](const plat::MessageBoxRequest& r) { boxes_.push_back(r.text); });

        shape_.ShapeType = shtDummy1;
        shape_.LeftExpr = "x0";
        shape_.WidthExpr = "2*w";
        shape_.BottomExpr = "-w";
        shape_.HeightExpr = "3";
        TSVariable origin;
        origin.Name = "x0";
        origin.Expression = "10";
        variables_.Add(MakeOwned<TSVariable>(origin));
        TSParserVarParam width;
        width.Name = "w";
        // The scan parameter holds the address of w_, not its value. A test can therefore assign
        // w_ later and the expressions "2*w" and "-w" follow without linking the port again.
        width.Value = &w_;
        scan_.Add(MakeOwned<TSParserVarParam>(width));
        port_.Link(&shape_, &variables_, &scan_);
    }
    void TearDown() override
    {
        RegisterShapeRoutines(shtDummy1, previousRoutines_);
        plat::SetMessageBoxSink(previousSink_);
    }

    TSShape shape_;
    TCOwnedList<TSVariable> variables_;
    TCOwnedList<TSParserVarParam> scan_;
    long double w_ = 1.5;
    // Declared after the shape and both lists it is linked to, so it is destroyed before them.
    TCPortData port_;
    std::vector<std::string> boxes_;
    TShapeRoutines previousRoutines_;
    plat::MessageBoxSink previousSink_;
};

TEST_F(PortGeometry, CentreAndWidthOfTheLastInterval)
{
    struct GeometryCase {
        std::vector<std::pair<double, double>> intervals;
        double angle;
        double distance;
        double width;
    };
    // Distance is the middle of the last interval and width is its length times the cosine of the
    // angle. For -1 to 1 at 60 degrees that is 2 * 0.5 = 1. With two intervals the first is
    // ignored: 1 to 2 gives centre 1.5 and width 1.
    const std::vector<GeometryCase> cases = {
        {{{-1, 1}}, 0, 0, 2},
        {{{-1, 1}}, 60, 0, 1},
        {{{-3, -2}, {1, 2}}, 0, 1.5, 1},
    };
    port_.Side = psLeft;
    for (const GeometryCase& c : cases) {
        Recorder().intervals = c.intervals;
        port_.Angle = c.angle;
        EXPECT_DOUBLE_EQ(static_cast<double>(port_.GetPortDistance()), c.distance);
        // 6.2831852 instead of 2 pi: equal to about 1e-7.
        EXPECT_NEAR(static_cast<double>(port_.GetPortWidth()), c.width, 1e-6);
    }
    EXPECT_TRUE(boxes_.empty());
}

TEST_F(PortGeometry, EdgeLineOfEachSideFollowsTheScanValues)
{
    Recorder().intervals = {{0, 1}};
    struct SideCase {
        int side;
        char direction;
        double position;
    };
    // left = x0 = 10, width = 2w = 3, bottom = -w = -1.5, height = 3
    const std::vector<SideCase> cases = {{psLeft, 'v', 10},
                                         {psRight, 'v', 13},
                                         {psBottom, 'h', -1.5},
                                         {psTop, 'h', 1.5}};
    for (const SideCase& c : cases) {
        Recorder().directions.clear();
        Recorder().positions.clear();
        port_.Side = c.side;
        port_.GetPortDistance();
        port_.GetPortWidth();
        // Distance and width each make a cut of their own, hence two entries per side. The
        // assertion also guards the indexing that follows.
        ASSERT_EQ(Recorder().positions.size(), 2u) << c.side;
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(Recorder().directions[i], c.direction) << c.side;
            EXPECT_DOUBLE_EQ(Recorder().positions[i], c.position) << c.side;
        }
    }
    w_ = 2.5;  // a new scan value moves the right edge
    port_.Side = psRight;
    Recorder().positions.clear();
    port_.GetPortDistance();
    // With w at 2.5 the right edge is x0 + 2w = 10 + 5 = 15, where it was 13 before.
    EXPECT_DOUBLE_EQ(Recorder().positions.at(0), 15);
}

TEST_F(PortGeometry, MissingLinksOrNoCrossingReportAndGiveZero)
{
    // A linked port whose edge meets no shape gets a message naming the value that was asked for.
    // A port without links reports the same data error from both methods. Zero is returned in both
    // situations, so the message is what tells them from a real zero.
    Recorder().intervals = {};
    port_.Side = psLeft;
    EXPECT_EQ(port_.GetPortDistance(), 0);
    EXPECT_EQ(port_.GetPortWidth(), 0);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"Can not get the port distance", "Can not get the port width"}));

    boxes_.clear();
    TCPortData unlinked;
    EXPECT_EQ(unlinked.GetPortDistance(), 0);
    EXPECT_EQ(unlinked.GetPortWidth(), 0);
    EXPECT_EQ(boxes_, (std::vector<std::string>{"there are data errors in Port", "there are data errors in Port"}));
}

}  // namespace
