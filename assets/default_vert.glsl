#version 430 core

// Two- or three-float positions both arrive here (a missing z reads as 0);
// a one-byte colour arrives as (c, 0, 0, 1), so coverage drawings carry
// their value in red.
in vec3 VertexPosition;
in vec4 VertexColor;
in vec2 VertexTexCoords;

uniform mat4 Transform;

out vec4 Colour;
out vec2 TexCoords;

void main()
{
    gl_Position = Transform * vec4(VertexPosition, 1.0);
    Colour = VertexColor;
    TexCoords = VertexTexCoords;
}
