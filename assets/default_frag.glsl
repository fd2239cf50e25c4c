#version 430 core

in vec4 Colour;
in vec2 TexCoords;

uniform sampler2D MainImage;
uniform vec4 MulColor;

out vec4 FragColour;

void main()
{
    FragColour = texture(MainImage, TexCoords) * Colour * MulColor;
}
