#include "PanelFixture.h"

namespace
{
/*  What the user sees, rendered without a display. A widget "covers" a region
    when the view there stays the same whether the widgets behind it are drawn
    or not.
*/
class PanelPixels : public PanelFixture
{
protected:
    const juce::Colour panelColour { 0xffc1d0ff };

    /** What a user sees once the flash of a clicked button has passed. A
        flash ends at the first timer tick after the button has been painted.
    */
    juce::Image render()
    {
        if (anyButtonDown())
            snapshot();

        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (anyButtonDown() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        EXPECT_FALSE (anyButtonDown());
        return snapshot();
    }

    juce::Image renderWithout (std::initializer_list<juce::Component*> hidden)
    {
        std::vector<bool> wasVisible;

        for (auto* widget : hidden)
        {
            wasVisible.push_back (widget->isVisible());
            widget->setVisible (false);
        }

        auto image = render();

        for (size_t i = 0; i < hidden.size(); ++i)
            hidden.begin()[i]->setVisible (wasVisible[i]);

        return image;
    }

    static bool sameIn (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> region)
    {
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    }

    static void save (const juce::Image& image, const juce::String& fileName)
    {
        auto file = juce::File (ONDULO_PANEL_IMAGE_DIR).getChildFile (fileName);
        file.deleteFile();
        juce::FileOutputStream stream (file);
        ASSERT_TRUE (stream.openedOk());
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream));
    }

    juce::Component& child (const juce::String& name) { return widget<juce::Component> (name); }

private:
    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    bool anyButtonDown() const
    {
        for (auto* c : panel->getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (c); button != nullptr && button->isDown())
                return true;

        return false;
    }
};

TEST_F (PanelPixels, ThePanelIsLightBlueBehindItsWidgets)
{
    deliverPostedMessages();
    const auto view = render();
    save (view, "panel.png");

    ASSERT_EQ (view.getWidth(), 200);
    ASSERT_EQ (view.getHeight(), 320);

    // The margins, and the gaps between the groups and beside the buttons.
    for (auto [x, y] : { std::pair { 2, 2 }, { 197, 60 }, { 100, 128 }, { 3, 316 }, { 156, 300 } })
        EXPECT_EQ (view.getPixelAt (x, y), panelColour) << x << ", " << y;
}

TEST_F (PanelPixels, TheMaskHidesTheGroupBorderUnderOnOff)
{
    deliverPostedMessages();
    auto& midiGroup = child ("new group midi");
    auto& mask = widgetNumber<juce::Label> (3);
    const juce::Rectangle<int> masked (104, 131, 63, 16);

    const auto view = render();
    const auto withoutBorder = renderWithout ({ &midiGroup });
    const auto unmasked = renderWithout ({ &mask });
    const auto unmaskedWithoutBorder = renderWithout ({ &mask, &midiGroup });

    EXPECT_TRUE (sameIn (view, withoutBorder, masked)) << "the border shows through";
    EXPECT_FALSE (sameIn (unmasked, unmaskedWithoutBorder, masked)) << "without the mask the border would show";

    // The toggle is drawn in front of the mask, the border on either side of it.
    EXPECT_FALSE (sameIn (view, renderWithout ({ &activeToggle() }), masked));
    EXPECT_FALSE (sameIn (view, withoutBorder, { 80, 131, 24, 16 }));
    EXPECT_FALSE (sameIn (view, withoutBorder, { 167, 131, 25, 16 }));
}

TEST_F (PanelPixels, TheCcCaptionCoversTheControllerSliderTrack)
{
    deliverPostedMessages();
    auto& slider = ccSlider();
    auto& caption = child ("new label CC No");
    const juce::Rectangle<int> track (120, 179, 28, 24);

    const auto view = render();
    const auto withoutSlider = renderWithout ({ &slider });
    const auto uncovered = renderWithout ({ &caption });
    const auto uncoveredWithoutSlider = renderWithout ({ &caption, &slider });

    EXPECT_TRUE (sameIn (view, withoutSlider, track));
    EXPECT_FALSE (sameIn (uncovered, uncoveredWithoutSlider, track)) << "the slider draws a track there";

    // Its number box, right of the caption, stays in view.
    EXPECT_FALSE (sameIn (view, withoutSlider, { 150, 179, 34, 24 }));
}

TEST_F (PanelPixels, TheRateKnobSitsAtSixteenSixtyTwo)
{
    deliverPostedMessages();
    const juce::Rectangle<int> knob (16, 62, 40, 56);

    const auto view = render();

    EXPECT_FALSE (sameIn (view, renderWithout ({ &rateSlider() }), knob));
    EXPECT_TRUE (sameIn (view, renderWithout ({ &dividerSlider(), &dividerLabel() }), knob)) << "the divider knob is hidden";
}

TEST_F (PanelPixels, TheFoldedPanelShowsTheTopOfTheFullOne)
{
    deliverPostedMessages();
    const auto full = render();

    click (setupButton());
    const auto folded = render();
    save (folded, "panel-folded.png");

    ASSERT_EQ (folded.getWidth(), 200);
    ASSERT_EQ (folded.getHeight(), 128);
    EXPECT_TRUE (sameIn (folded, full, folded.getBounds()));
}
} // namespace

TEST_F (PanelPixels, TheControllerSliderTrackTakesNoClicksButItsNumberBoxDoes)
{
    deliverPostedMessages();
    auto& slider = ccSlider();
    const auto box = slider.getBounds().withTrimmedLeft (30);
    panel->setVisible (true); // hit tests find only visible components

    // No point of the slider's track, the uncovered strip beside the caption
    // included, reaches the slider; every point of its number box does.
    for (int y = slider.getY(); y < slider.getBottom(); ++y)
    {
        for (int x = slider.getX(); x < slider.getRight(); ++x)
        {
            auto* hit = panel->getComponentAt (x, y);
            const bool onSlider = hit == &slider || (hit != nullptr && slider.isParentOf (hit));
            EXPECT_EQ (onSlider, box.contains (x, y)) << x << ", " << y << " " << (hit != nullptr ? hit->getName() : juce::String ("nothing"));
        }
    }
}

TEST_F (PanelPixels, SetupShowsItsWholeWordInItsSmallButton)
{
    deliverPostedMessages();
    auto& setup = dynamic_cast<juce::TextButton&> (setupButton());
    ASSERT_EQ (setup.getBounds(), juce::Rectangle<int> (160, 100, 24, 16));

    const auto font = setup.getLookAndFeel().getTextButtonFont (setup, setup.getHeight());
    EXPECT_LT (font.getHeight(), 16.0f * 0.6f) << "a smaller font than the framework's for this height";
    EXPECT_LE (font.getStringWidthFloat ("Setup"), 20.0f) << "the word fits between the margins";

    // The ink of the text spans most of the button, as the whole word does;
    // "S" and an ellipsis would cover about half of it.
    const auto withText = render();
    setup.setButtonText ({});
    const auto withoutText = render();
    setup.setButtonText ("Setup");
    save (withText.getClippedImage (setup.getBounds()), "setup-button.png");

    int left = setup.getRight(), right = setup.getX() - 1;

    for (int y = setup.getY(); y < setup.getBottom(); ++y)
    {
        for (int x = setup.getX(); x < setup.getRight(); ++x)
        {
            if (withText.getPixelAt (x, y) != withoutText.getPixelAt (x, y))
            {
                left = std::min (left, x);
                right = std::max (right, x);
            }
        }
    }

    EXPECT_GE (right - left + 1, 16) << "ink from " << left << " to " << right;
    EXPECT_GE (left, setup.getX() + 1);
    EXPECT_LE (right, setup.getRight() - 2);
}
