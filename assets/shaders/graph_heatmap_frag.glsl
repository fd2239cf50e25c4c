#version 430 core

// Colours a trace by value along the spatial map's hue ramp, from 240
// degrees (blue) at MinY to -30 degrees (past red towards magenta) at MaxY,
// so that a shaded spectrum reads like the map beside it. The trace colour
// keeps only its say over the opacity.
in vec4 Colour;
in float Value;

uniform sampler2D MainImage;
uniform vec4 MulColor;
uniform float MinY;
uniform float MaxY;

out vec4 FragColour;

vec3 HueToRgb(float degrees)
{
    float h = mod(degrees, 360.0) / 60.0;
    vec3 k = mod(vec3(5.0, 3.0, 1.0) + h, 6.0);
    return vec3(1.0) - clamp(min(k, 4.0 - k), 0.0, 1.0);
}

void main()
{
    float range = MaxY - MinY;
    float t = range > 0.0 ? clamp((Value - MinY) / range, 0.0, 1.0) : 0.0;
    float hue = mix(240.0, -30.0, t);
    FragColour = vec4(HueToRgb(hue), Colour.a * MulColor.a);
}
