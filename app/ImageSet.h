#pragma once

// The names of the page images in one of the host's colours (0 the default, 1 the dark variant).
class ImageSet {
public:
    explicit ImageSet(int colour = 0) : m_colour(colour) {}

    int colour() const { return m_colour; }

private:
    int m_colour;
};
