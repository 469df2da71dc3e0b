#include "services/Pages.h"

namespace services {

namespace {

std::string page(const std::string& title, const std::string& body, const std::string& head = "") {
  return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         title + "</title>" + head +
         "<style>body{font-family:sans-serif;max-width:40em;margin:1em auto;padding:0 1em;"
         "line-height:1.5;color:#222}h1{font-size:1.5em}h2{font-size:1.15em;margin-top:1.5em}"
         "img{max-width:100%;height:auto}</style></head><body>\n" +
         body + "\n</body></html>\n";
}

}  // namespace

std::string termsOfUsePage() {
  return page("Pailpop – Terms of Use", R"html(<h1>Pailpop Terms of Use</h1>
<p>Last updated: 1 December 2026.</p>
<p>These terms govern your use of the Pailpop game and its services (the prize drawings, the photo
frames and their public pages), provided by Quorvane Development LLC ("we", "us"). By playing,
registering or uploading a photo you agree to them. If you do not agree, do not use the services.</p>
<h2>1. Who may take part</h2>
<p>Anyone may play. To register for prize drawings and to win a prize you must be at least 13 years
old and a resident of the United States. If you are between 13 and 18 years old, a parent or legal
guardian must have read and agreed to these terms and must allow you to use the services.</p>
<h2>2. Coins</h2>
<p>Coins are earned by playing and by watching optional videos. Coins have no cash value, cannot be
bought, sold or transferred, and exist only inside the game on your device. We may change how many
coins an activity pays at any time.</p>
<h2>3. Prize drawings</h2>
<p>Registered players may spend coins on entries into the drawing for a prize shown in the game's
store. No purchase is necessary: every entry is paid for with coins earned for free. Each drawing
picks one winner at random; the chance of winning is the number of your entries divided by the
number of all entries in that drawing. The rules shown with each prize (closing date, delivery and
any other conditions) form part of these terms. We contact winners using the details given at
registration; a winner who cannot be reached within 30 days, or who does not meet section 1, forfeits
the prize and another winner may be drawn. Entries made by automated means, by several registrations
of one person or by tampering with the game are void.</p>
<h2>4. Your registration</h2>
<p>Give true and current details and keep them up to date through the game's registration form. One
registration per person.</p>
<h2>5. Photos you upload</h2>
<p>A photo you upload gets a public page at an address that is hard to guess but that anyone who
has the link can open. Upload only photos you have the right to share and that show no one who has
not agreed to it. Do not upload unlawful, hateful, sexual or violent content. You keep the rights to
your photo and allow us to store it and to show it on its page. We may remove any photo.</p>
<h2>6. Availability and changes</h2>
<p>The services are provided as they are, without warranty, and may change or end at any time. To the
extent the law allows, we are not liable for indirect or consequential loss arising from their use. We
may update these terms; the date above shows the latest version, and continued use means acceptance.</p>
<h2>7. Contact</h2>
<p>Questions about these terms or a drawing: Quorvane Development LLC, through the contact address
given in the app store listing of Pailpop.</p>
<p>See also our <a href="../../127/privacy-policy/">Privacy Policy</a>.</p>)html");
}

std::string privacyPolicyPage() {
  return page("Pailpop – Privacy Policy", R"html(<h1>Pailpop Privacy Policy</h1>
<p>Last updated: 1 December 2026.</p>
<p>This policy explains what Quorvane Development LLC collects when you play Pailpop, why, and what
you can do about it.</p>
<h2>What we collect</h2>
<ul>
<li><b>A random player number</b> that our server gives your copy of the game, with the kind of
device and its system version. It lets the server keep your game progress apart from others'.</li>
<li><b>Game activity</b>: your coin balance as the game reports it, the worlds you bought, the
number of videos you watched and your entries into prize drawings.</li>
<li><b>Registration details</b>, only if you register: first and last name, e-mail address, phone
number, date of birth and country.</li>
<li><b>Photos you upload</b> with the photo-frame feature, only when you choose "Save and Share".</li>
</ul>
<p>Our servers do not record the content of your requests in their logs; logs hold the time, the page
asked for and the result, and are kept for 30 days.</p>
<h2>Why</h2>
<p>We use game activity to run the game and the drawings, registration details to check that a winner
may take part and to contact and deliver prizes to winners, and photos to show them on the page you
share. We do not sell your details and do not use them for advertising. The advertising and analytics
services built into the game have their own privacy policies.</p>
<h2>Children</h2>
<p>Registration is for players 13 years or older. If we learn that a child under 13 registered, we
delete the registration.</p>
<h2>How long</h2>
<p>Registration details are kept while you take part in drawings and for one year after the last
drawing you entered, longer only where the law requires records of prize winners. Photos are kept until
you ask us to remove them.</p>
<h2>Your choices</h2>
<p>You can correct your registration at any time in the game's registration form. To have your
registration, game record or a photo deleted, or to get a copy of what we hold, write to us through
the contact address of the app store listing and give your player number or the photo's link.</p>
<h2>Security</h2>
<p>Our servers are reached over encrypted connections and store your details in access-controlled
databases.</p>
<p>See also our <a href="../../143/terms_of_use/">Terms of Use</a>.</p>)html");
}

std::string photoPage(const std::string& id, const std::string& publicBaseUrl, int width,
                      int height) {
  const std::string self = publicBaseUrl + "frothified/" + id + "/";
  std::string head =
      "<meta property=\"og:site_name\" content=\"Pailpop\">"
      "<meta property=\"og:title\" content=\"A Pailpop photo\">"
      "<meta property=\"og:description\" content=\"A photo framed with "
      "the Pailpop game.\">"
      "<meta name=\"twitter:card\" content=\"summary_large_image\">"
      "<meta property=\"og:type\" content=\"website\">"
      "<meta property=\"og:url\" content=\"" +
      self +
      "\">"
      "<meta property=\"og:image\" content=\"" +
      self + "photo\">";
  // At its own size: drawn larger it would only be blurred (the page's style still narrows it
  // on a small screen).
  std::string size;
  if (width > 0 && height > 0) {
    size = " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\"";
    head += "<meta property=\"og:image:width\" content=\"" + std::to_string(width) +
            "\"><meta property=\"og:image:height\" content=\"" + std::to_string(height) + "\">";
  }
  return page("A Pailpop photo",
              "<h1>A Pailpop photo</h1>\n<p><img src=\"photo\" alt=\"A framed photo made with "
              "Pailpop\"" +
                  size + "></p>\n<p>Framed with <a href=\"" + publicBaseUrl +
                  "\">Pailpop</a>, the milking game: milk the animals, earn coins and frame "
                  "your own photos.</p>",
              head);
}

std::string notFoundPage() {
  return page("Not found", "<h1>Not found</h1><p>There is nothing at this address.</p>");
}

}  // namespace services
