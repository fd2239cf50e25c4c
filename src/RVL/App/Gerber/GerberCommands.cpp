/*
 * Carries out single Gerber commands on a shared GerberProcessState. Unit and format commands set
 * how later numbers are converted to millimetres, aperture definitions fill state.apertures by
 * number, and the selection sets the current one. D01, D02 and D03 read their coordinates through
 * ReadXY, move state.currentPoint and, for strokes and flashes, add what the Plan functions return
 * to state.drawings. The order of the calls therefore matters: each command works with the state
 * left by those before it.
 */
#include "RVL/App/Gerber/GerberCommands.h"

#include "RVL/App/Gerber/GerberDrawList.h"
#include "RVL/App/Gerber/GerberInterpreter.h"
#include "RVL/App/Gerber/GerberTessellation.h"
#include "RVL/Base/Error.h"
#include "RVL/Base/Log.h"

#include <numbers>
#include <optional>
#include <string>

namespace qel::gerber_impl {

namespace {

// An operand can be present as a letter without digits; that is refused here instead of being read
// as zero.
float OperandToMM(const GerberProcessState& state, const DOperand& operand, CoordAxis axis)
{
    if (!operand.number)
        ThrowInvalidNumber();
    return CoordinateToMM(state, *operand.number, axis);
}

// A missing parameter counts as 0, which the callers' checks then accept for holes and refuse for
// sizes that must be positive.
float OptionalLength(const GerberProcessState& state, const std::optional<std::string_view>& text)
{
    return text ? LengthToMM(state, *text) : 0.0f;
}

std::int32_t DefinedNumber(const ApertureParameters& parameters)
{
    if (!parameters.dcode)
        ThrowInvalidNumber();
    return ApertureNumber(*parameters.dcode);
}

// The coordinates of a D01, D02 or D03 in millimetres, mesh orientation
// (y negated).
struct DPoint
{
    std::optional<float> x;
    std::optional<float> y;
};

// A coordinate that is not given stays empty instead of becoming 0, so the callers can keep the
// current one. The file's point (3, 5) comes back as (3, -5).
DPoint ReadXY(const GerberProcessState& state, const DOperands& operands)
{
    DPoint result;
    if (operands.x.present)
        result.x = OperandToMM(state, operands.x, CoordAxis::X);
    if (operands.y.present)
        result.y = -OperandToMM(state, operands.y, CoordAxis::Y);
    return result;
}

void MoveTo(GerberProcessState& state, const DPoint& point)
{
    if (point.x)
        state.currentPoint.x = *point.x;
    if (point.y)
        state.currentPoint.y = *point.y;
}

// The Plan functions return an empty optional when there is nothing to draw; the command then adds
// no object.
void Record(GerberProcessState& state, const std::optional<GerberDrawing>& drawing)
{
    if (drawing)
        state.drawings->Add(*drawing);
}

// Rectangles and obrounds share their parameters: x size, y size, hole.
template <class Aperture>
void StoreBox(GerberProcessState& state, const ApertureParameters& parameters, std::string_view sizeMessage)
{
    const std::int32_t number = DefinedNumber(parameters);
    const float x = OptionalLength(state, parameters.decimals[0]);
    const float y = OptionalLength(state, parameters.decimals[1]);
    const float hole = OptionalLength(state, parameters.decimals[2]);
    Assert(x > 0.0f && y > 0.0f, sizeMessage);
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be positive.");
    // Defining a number again replaces the earlier aperture.
    state.apertures[number] = Aperture{x, y, hole};
}

} // namespace

void LogComment(std::string_view text)
{
    // Drops the three leading characters and the final one, so "G04abc*" logs "abc". The size test
    // keeps size() - 4 from wrapping on shorter text.
    LogInfo("#{}", text.size() >= 4 ? text.substr(3, text.size() - 4) : std::string_view());
}

void SetUnit(GerberProcessState& state, std::string_view text)
{
    // In "%MOMM*%" the unit stands at index 3 and 4. Text that is too short or names another unit
    // leaves the current unit unchanged.
    const std::string_view unit = text.size() >= 5 ? text.substr(3, 2) : std::string_view();
    if (unit == "MM")
    {
        state.unit = GerberUnit::Millimeters;
        LogSuccess("gerber: using length unit MM (millimeters)");
    }
    else if (unit == "IN")
    {
        state.unit = GerberUnit::Inches;
        LogSuccess("gerber: using length unit IN (inches)");
    }
}

void SetFormat(GerberProcessState& state, std::string_view text)
{
    // The grammar fixes the statement's form, so the four digit counts stand
    // at known places: "%FSLAX26Y26*%".
    if (text.size() < 11)
        throw Error("encountered invalid numeric format");
    // Subtracting '0' turns a digit character into its value: "26" after X means 2 integer and 6
    // decimal digits. Index 10 is the last one read, hence the minimum length of 11.
    state.xIntegerDigits = text[6] - '0';
    state.xDecimalDigits = text[7] - '0';
    state.yIntegerDigits = text[9] - '0';
    state.yDecimalDigits = text[10] - '0';
    LogSuccess("gerber: fs digit counts x[{}.{}] y[{}.{}]", state.xIntegerDigits, state.xDecimalDigits,
               state.yIntegerDigits, state.yDecimalDigits);
}

void ReportPolarity(std::string_view text)
{
    // Polarity is reported only: clear objects are still added as drawn.
    if (text.size() > 3 && text[3] == 'D')
        LogSuccess("gerber: switched to dark polarity");
    else
        LogSuccess("gerber: switched to clear polarity");
}

void ReportUnimplemented(std::string_view firstTokenText)
{
    LogWarning("ignored unimplemented cmd {}", firstTokenText);
}

void SelectAperture(GerberProcessState& state, std::string_view dcodeText)
{
    // The number is stored as it is, without looking it up in state.apertures.
    state.currentAperture = ApertureNumber(dcodeText);
}

void DefineCircle(GerberProcessState& state, const ApertureParameters& parameters)
{
    const std::int32_t number = DefinedNumber(parameters);
    const float diameter = OptionalLength(state, parameters.decimals[0]);
    const float hole = OptionalLength(state, parameters.decimals[1]);
    // A diameter of 0 is accepted for circles, unlike the sizes of the other shapes.
    Assert(diameter >= 0.0f, "Assertion failed: circle diameter must be non-negative.");
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be non-negative.");
    state.apertures[number] = ApertureCircle{diameter, hole};
}

void DefineRectangle(GerberProcessState& state, const ApertureParameters& parameters)
{
    StoreBox<ApertureRectangle>(state, parameters, "Assertion failed: rectangle size must be > 0.");
}

void DefineObround(GerberProcessState& state, const ApertureParameters& parameters)
{
    StoreBox<ApertureObround>(state, parameters, "Assertion failed: round oblong size must be > 0.");
}

void DefinePolygon(GerberProcessState& state, const ApertureParameters& parameters)
{
    const std::int32_t number = DefinedNumber(parameters);
    const float diameter = OptionalLength(state, parameters.decimals[0]);
    const auto& countText = parameters.decimals[1];
    const auto& rotationText = parameters.decimals[2];
    // A missing vertex count becomes 0 and so fails the check for at least 3, while a missing
    // rotation simply means no turn.
    const std::int32_t vertexCount = countText ? DecimalToNum<std::int32_t>(*countText) : 0;
    const std::int32_t degrees = rotationText ? DecimalToNum<std::int32_t>(*rotationText) : 0;
    const float hole = OptionalLength(state, parameters.decimals[3]);

    Assert(diameter > 0.0f, "Assertion failed: polygon size must be > 0.");
    Assert(vertexCount >= 3, "Assertion failed: polygon vertex count must be >= 3.");
    Assert(hole >= 0.0f, "Assertion failed: circular hole diameter must be non-negative.");
    if (vertexCount > kMaxPolygonVertices)
        throw Error("encountered invalid numeric format");
    if (vertexCount > 12)
        LogWarning("gerber: non-standard polygon vertex count > 12 was accepted");

    // Mesh y is negated, so a counterclockwise rotation in the file turns
    // clockwise here.
    const float rotation = -static_cast<float>(degrees) * (std::numbers::pi_v<float> / 180.0f);
    // Stored in radians: 45 degrees in the file become about -0.785.
    state.apertures[number] = AperturePolygon{diameter, vertexCount, rotation, hole};
}

void DefineMacroAperture()
{
    LogWarning("GERBER: ignored aperture macro during load, unsupported");
}

void RunD01(GerberProcessState& state, const DOperands& operands)
{
    // Converted first, so that a draw before the format or the unit fails
    // even where it would draw nothing.
    const DPoint end = ReadXY(state, operands);
    // A coordinate left out of the command keeps its current value, so a D01 with only X draws a
    // horizontal line.
    const GerberPoint start = state.currentPoint;
    const float x1 = end.x.value_or(start.x);
    const float y1 = end.y.value_or(start.y);

    switch (state.interpolation)
    {
    case InterpolationMode::Linear:
        Record(state, PlanLine(state, start.x, start.y, x1, y1));
        // The pen ends where the file says, also when its aperture cannot
        // draw: the next stroke starts there.
        state.currentPoint = {x1, y1};
        break;
    case InterpolationMode::Clockwise:
    case InterpolationMode::CounterClockwise:
    {
        if (!operands.i.present)
            throw Error("D03 instruction must contain arc center information in circular mode");
        const float i = OperandToMM(state, operands.i, CoordAxis::X);
        const float j = OperandToMM(state, operands.j, CoordAxis::Y);
        // Only both offsets at zero are refused, as the centre would then coincide with the start
        // and leave no radius. One zero is normal for arcs starting straight beside, above or
        // below the centre.
        if (i == 0.0f && j == 0.0f)
            throw Error("encountered illegal zero value as a center offset for arc");
        // The offset is signed and used as it stands, whatever the quadrant mode.
        Record(state, PlanArc(state, start.x, start.y, x1, y1, start.x + i, start.y - j));
        // Set only after planning, so that the arc is still planned from the old point.
        state.currentPoint = {x1, y1};
        break;
    }
    // Without an interpolation mode nothing is drawn and the current point stays where it was.
    case InterpolationMode::None:
        break;
    }
}

void RunD02(GerberProcessState& state, const DOperands& operands)
{
    MoveTo(state, ReadXY(state, operands));
}

void RunD03(GerberProcessState& state, const DOperands& operands)
{
    // The move comes first because PlanFlash receives only the state and so takes the position
    // from it.
    MoveTo(state, ReadXY(state, operands));
    Record(state, PlanFlash(state));
}

} // namespace qel::gerber_impl
