#version 430 core

// Colours the value texture along a hue ramp (spatial_value.glsl). A cell
// without a value, and anything outside the data, is transparent so that the
// grid shows through.
in vec4 Colour;
in vec2 TexCoords;

// The draw colour carries the same opacity; only Opacity is applied, so
// that a mesh draw (which passes the colour here) is not faded twice.
uniform vec4 MulColor;
uniform float Opacity;
uniform float MinHueDegrees = 240.0;
uniform float MaxHueDegrees = -30.0;

out vec4 FragColour;

void main()
{
    if (any(lessThan(TexCoords, vec2(0.0))) || any(greaterThan(TexCoords, vec2(1.0))))
        discard;
    float value;
    if (!SampleValue(TexCoords, value))
        discard;
    FragColour = vec4(RampColour(value, MinHueDegrees, MaxHueDegrees), Opacity);
}
